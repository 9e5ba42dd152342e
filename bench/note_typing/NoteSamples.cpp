/*
 * Builds the sample notes from a running line number alone, without random input, so equal
 * arguments give equal text in each run. The number picks the kind of line and varies its words,
 * and the prose lines of all three samples come from one helper.
 */
#include "NoteSamples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace tavrix::bench {

namespace {

QString proseLine(int n)
{
    static const char *const Words[] = {"alpha", "beta", "gamma", "delta", "server", "config", "tunnel", "session"};
    QString line;
    for (int w = 0; w < 9; ++w) {
        // Steps of 3 through 8 words meet each word once before the ninth repeats the first: n = 0
        // takes indices 0, 3, 6, 1, 4, 7, 2, 5, 0.
        line += QString::fromLatin1(Words[(n * 7 + w * 3) % 8]);
        line += QLatin1Char(' ');
    }
    line += QStringLiteral("数据 服务器 连接 %1").arg(n);
    return line;
}

} // namespace

QString sampleMarkdown(int lines)
{
    QStringList out;
    out.reserve(lines);
    while (out.size() < lines) {
        // The number is the count of lines so far, so a fenced block, five lines long, moves it
        // from 5 to 10.
        const int n = int(out.size());
        if (n % 40 == 0) {
            out.append(QStringLiteral("%1 Section %2 标题").arg(QString(1 + n / 40 % 3, QLatin1Char('#'))).arg(n));
        } else if (n % 48 == 5) {
            out.append(QStringLiteral("```bash"));
            for (int k = 0; k < 3; ++k)
                out.append(QStringLiteral("    echo line %1 && ls -la /var/log/%2").arg(k).arg(n));
            out.append(QStringLiteral("```"));
        } else if (n % 7 == 0) {
            out.append(QStringLiteral("- item %1 **bold** 中文列表项").arg(n));
        } else {
            out.append(proseLine(n) + QStringLiteral(" **bold** *it* `code`"));
        }
    }
    // A block begun near the end can overshoot: for 7 lines the one at 5 makes 10, and the cut
    // leaves its fence open.
    out.resize(lines);
    return out.join(QLatin1Char('\n'));
}

QString longParagraph(qsizetype bytes)
{
    QString text;
    qsizetype size = 0;
    for (int n = 0; size < bytes; ++n) {
        const QString line = proseLine(n) + QStringLiteral(" **bold** `code`\n");
        size += line.toUtf8().size();
        text += line;
    }
    return text;
}

QString sampleRichText(qsizetype textBytes)
{
    QJsonArray ops;
    qsizetype size = 0;
    const auto text = [&ops, &size](const QString &s, const QJsonObject &attributes = {}) {
        QJsonObject op{{QStringLiteral("insert"), s}};
        if (!attributes.isEmpty())
            op.insert(QStringLiteral("attributes"), attributes);
        ops.append(op);
        // Only inserted text counts towards the target, in UTF-8 bytes, so the returned JSON is
        // longer than `textBytes`.
        size += s.toUtf8().size();
    };
    // The lambda grows the size: a while loop, since clang takes a for loop's condition
    // whose variables its body never names for a loop that never ends.
    int n = -1;
    while (size < textBytes) {
        ++n;
        if (n % 40 == 0) {
            text(QStringLiteral("Section %1 标题").arg(n));
            // The line's format rides on its newline, not on its text; n = 80 gives level 1 + 2 %
            // 3 = 3, and n = 120 is back at 1.
            text(QStringLiteral("\n"), {{QStringLiteral("header"), 1 + n / 40 % 3}});
        } else if (n % 7 == 0) {
            text(QStringLiteral("item %1 ").arg(n));
            text(QStringLiteral("bold"), {{QStringLiteral("bold"), true}});
            text(QStringLiteral("\n"), {{QStringLiteral("list"), QStringLiteral("bullet")}});
        } else {
            text(proseLine(n) + QLatin1Char(' '));
            text(QStringLiteral("bold"), {{QStringLiteral("bold"), true}});
            text(QStringLiteral(" and "));
            text(QStringLiteral("red"), {{QStringLiteral("color"), QStringLiteral("#FFE53935")}});
            text(QStringLiteral("\n"));
        }
    }
    return QString::fromUtf8(QJsonDocument(ops).toJson(QJsonDocument::Compact));
}

} // namespace tavrix::bench
