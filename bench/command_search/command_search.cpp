// Times what typing suggestions do for one keystroke over the 3,166 catalogue rows: the
// key hook's filter and the insert callback's filter, with the dropdown's data made
// ready (no widget). Prints "name value unit" lines: the median and the 99th percentile
// keystroke of typed words, the single blank that matches every row, the same with use counts to
// sort by, and beside them a reference from the same run: one plain pass over the rows
// reading the first character of each command, the floor of any search that looks at
// every row. The target is under 1 ms per keystroke.
#include "core/model/shortcut_command/DefaultShortcutCommands.h"
#include "view/desktop/term/command_tips/CommandTipsLogic.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tavrix;

namespace {

const QStringList Words{QStringLiteral("git log"), QStringLiteral("apt-get install"), QStringLiteral("tar zxf"),
                        QStringLiteral("systemctl status"), QStringLiteral("ls -la"), QStringLiteral("docker ps"),
                        QStringLiteral("awk -F"), QStringLiteral("zip -j")};

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * fraction))];
}

double medianOf(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

// One keystroke as the terminal view delivers it: the key hook, then the typed text.
double keystrokeUs(CommandTipsLogic &logic, QChar ch)
{
    QElapsedTimer timer;
    timer.start();
    logic.handleKey(ch == u' ' ? CommandTipsLogic::Key::Space : CommandTipsLogic::Key::Other);
    logic.onInsertText(QString(ch), {}, QRect(100, 100, 9, 18));
    return double(timer.nsecsElapsed()) / 1000.0;
}

struct Figures {
    double median = 0;
    double p99 = 0;
    double blank = 0;
};

Figures measure(const QList<ShortcutCommand *> &catalogue, int rounds)
{
    CommandTipsLogic logic(catalogue, {[] { return true; }, [](const QString &) {}});
    std::vector<double> strokes;
    std::vector<double> blanks;
    for (int round = 0; round < rounds; ++round) {
        for (const QString &word : Words) {
            for (const QChar ch : word)
                strokes.push_back(keystrokeUs(logic, ch));
            logic.resetCommand();
        }
        blanks.push_back(keystrokeUs(logic, u' '));
        logic.resetCommand();
    }
    return {medianOf(strokes), percentile(strokes, 0.99), medianOf(blanks)};
}

double referenceScanUs(const QList<ShortcutCommand *> &catalogue, int rounds)
{
    std::vector<double> scans;
    volatile int sink = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        int hits = 0;
        for (const ShortcutCommand *row : catalogue)
            hits += (!row->command().isEmpty() && row->command().front() == u'g') ? 1 : 0;
        scans.push_back(double(timer.nsecsElapsed()) / 1000.0);
        sink = sink + hits;
    }
    return medianOf(scans);
}

void line(const char *name, double value, const char *unit)
{
    std::printf("%s %.1f %s\n", name, value, unit);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QList<ShortcutCommand *> &catalogue = defaultShortcutCommands();
    constexpr int Rounds = 200;
    std::printf("command_search_rows %lld rows\n", static_cast<long long>(catalogue.size()));

    // Warm the caches and the allocator once, as a running program would be.
    measure(catalogue, 5);
    const Figures fresh = measure(catalogue, Rounds);

    // Every seventh row used, with counts from 1 to 5: the sort has real work.
    for (qsizetype i = 0; i < catalogue.size(); i += 7) {
        for (qsizetype n = 0; n <= (i / 7) % 5; ++n)
            catalogue.at(i)->updateUsage();
    }
    const Figures used = measure(catalogue, Rounds);
    const double reference = referenceScanUs(catalogue, Rounds * 10);

    line("command_search_keystroke_median", fresh.median, "us");
    line("command_search_keystroke_p99", fresh.p99, "us");
    line("command_search_blank_all_rows", fresh.blank, "us");
    line("command_search_keystroke_median_with_uses", used.median, "us");
    line("command_search_keystroke_p99_with_uses", used.p99, "us");
    line("command_search_blank_all_rows_with_uses", used.blank, "us");
    line("reference_one_pass_over_rows", reference, "us");
    line("target_per_keystroke", 1000.0, "us");
    return 0;
}
