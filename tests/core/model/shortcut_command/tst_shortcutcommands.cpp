#include "core/model/shortcut_command/DefaultShortcutCommands.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <map>

using namespace tavrix;
using namespace Qt::StringLiterals;

namespace {

struct GivenRow {
    int row;
    QString command; // null where the row's text is ours to choose
    QString description;
};

// Rows whose command and description are fixed, with the catalogue's own texts.
const QList<GivenRow> &chosenRows()
{
    static const QList<GivenRow> rows = {
        {1, u"7z x"_s, u"提取完整路径的文件"_s},
        {4, u"ab"_s, u"测试Apache http服务器的工具"_s},
        {5, u"ab -h"_s, u"显示ab命令使用说明"_s},
        {150, u"awk"_s, u"用于在linux/unix下对文本和数据进行处理的编程语言"_s},
        {151, u"-F fs"_s, u"指定输入分隔符"_s},
        {154, u"$n"_s, u"当前记录的第n个字段"_s},
        {157, u"NR"_s, u"表示记录数，在执行过程中对应于当前的行号"_s},
        {261, u"cat"_s, u"连接多个文件并打印到标准输出"_s},
        {276, u"cdrecord speed=<刻录倍速>"_s, u"指定光盘刻录的倍速"_s},
        {476, u"p"_s, u"打印堆栈顶部的值并以换行符结束语句"_s},
        {483, u"q"_s, u"退出dc"_s},
        {517, u"dhcrelay"_s, u"提供中继DHCP和BOOTP请求，连接无DHCP服务器子网到其它子网的DHCP服务器，支持DHCPv4/BOOTP和DHCPv6协议"_s},
        {537, u"cat"_s, u"查看文件内容"_s},
        {734, u"C-x C-c"_s, u"退出Emacs"_s},
        {792, u"p"_s, u"列出磁盘目前的分区情况"_s},
        {918, u"p"_s, u"显示指定变量（临时变量或全局变量）的值"_s},
        {919, u"q"_s, u"退出GDB调试环境"_s},
        {924, QString(), u"列出指定域名的DNS记录"_s},
        {925, QString(), u"列出指定主机的已知端口"_s},
        {994, u"cat"_s, u"在grub中查看文件内容"_s},
        {1046, u"shopt"_s, u"Toggle the values of variables controlling optional behavior."_s},
        {1066, u"!n"_s, u"执行第n条历史命令"_s},
        {1183, u"?"_s, u"在info中显示常用快捷键"_s},
        {1220, QString(), u"下载iotop安装包"_s},
        {1346, u"jwhois"_s, u"searches Whois servers for the object on the command line"_s},
        {1347, u"jwhois --version"_s, u"display version number and patch level"_s},
        {1348, u"jwhois --help"_s, u"display this help"_s},
        {1349, u"jwhois -v"_s, u"verbose debug output"_s},
        {1350, u"jwhois -c"_s, u"use FILE as configuration file"_s},
        {1351, u"jwhois -h"_s, u"explicitly query HOST"_s},
        {1352, u"jwhois -n"_s, u"disable content redirection"_s},
        {1354, u"jwhois -a"_s, u"disable reformatting of the query"_s},
        {1355, u"jwhois -i"_s, u"display all redirects instead of hiding them"_s},
        {1434, u"lftp 用户名:密码@ftp地址:传送端口"_s, u"登录ftp"_s},
        {1814, u"Ctrl+O"_s, u"保存修改"_s},
        {1873, u"ngrep -l"_s, u"make stdout line buffered"_s},
        {2455, u"sftp username@ip"_s, u"建立sftp联接，需回车输入密码"_s},
        {2456, u"sftp> get"_s, u"从sftp服务器获取文件下载到指定路径"_s},
        {2556, u"speedtest-cli --simple"_s, u"Suppress verbose output, only show basic information"_s},
        {2778, u"$RANDOM"_s, u"返回随机数的环境变量，可用于临时文件名"_s},
        {2781, u"-a FILE"_s, u"如果文件存在，则为true"_s},
        {2812, u"ctrl+b?"_s, u"显示tmux快捷键帮助"_s},
        {2813, u"ctrl+b  "_s, u"采用下一个内置面板布局"_s},
        {2815, u"ctrl+b \""_s, u"横向分隔当前面板"_s},
        {3014, u"p"_s, u"将缓存区内容粘贴到光标下方"_s},
        {3015, u"/字符串"_s, u"从光标位置向文件尾部查找字符串"_s},
        {3016, u":wq"_s, u"命令模式下存盘退出"_s},
        {3166, u"znew"_s, u"将.Z压缩包重新转化为.gz压缩包"_s},
    };
    return rows;
}

// Rows described in English; every other row is described in Chinese.
bool isEnglishRow(int row)
{
    return row == 1046 || (row >= 1346 && row <= 1355) || row == 1873 || row == 2556;
}

// The rows whose host or domain name is ours to choose.
bool isChosenNameRow(int row)
{
    return row == 924 || row == 925 || row == 1220;
}

bool hasHan(const QString &text)
{
    const QList<uint> ucs4 = text.toUcs4();
    return std::any_of(ucs4.cbegin(), ucs4.cend(),
                       [](uint c) { return QChar::script(c) == QChar::Script_Han; });
}

const ShortcutCommand &row(int number)
{
    return *defaultShortcutCommands().at(number - 1);
}

// Names one of the domains reserved for examples (example.com, .net, .org, or *.example).
bool isExampleDomain(const QString &host)
{
    static const QRegularExpression re(
        uR"(^([a-z0-9-]+\.)*(example\.(com|net|org)|[a-z0-9-]+\.example)$)"_s);
    return re.match(host).hasMatch();
}

} // namespace

class TestShortcutCommands : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must stay first: it sees the process before anything touched the table.
    void firstAccessBuildsOnce();
    void recordCountsUses();
    void recordsAreSharedBetweenAccesses();
    void figures();
    void givenRows_data();
    void givenRows();
    void toldInWordsRows_data();
    void toldInWordsRows();
    void chosenNames();
    void descriptions();
};

void TestShortcutCommands::firstAccessBuildsOnce()
{
    QCOMPARE(detail::defaultShortcutCommandsBuildCount(), 0);
    const QList<ShortcutCommand *> &first = defaultShortcutCommands();
    QCOMPARE(detail::defaultShortcutCommandsBuildCount(), 1);
    const QList<ShortcutCommand *> &second = defaultShortcutCommands();
    QCOMPARE(detail::defaultShortcutCommandsBuildCount(), 1);
    QCOMPARE(&first, &second);
    QCOMPARE(first.size(), 3166);

    QSet<const ShortcutCommand *> distinct;
    for (const ShortcutCommand *command : first) {
        QVERIFY(command);
        QVERIFY(!command->usageCount().has_value());
        QVERIFY(!command->lastUsedAt().has_value());
        distinct.insert(command);
    }
    QCOMPARE(distinct.size(), 3166);
}

void TestShortcutCommands::recordCountsUses()
{
    ShortcutCommand command(u"列出目录内容"_s, u"ls"_s);
    QCOMPARE(command.description(), u"列出目录内容"_s);
    QCOMPARE(command.command(), u"ls"_s);
    QVERIFY(!command.usageCount().has_value());
    QVERIFY(!command.lastUsedAt().has_value());

    const QDateTime before = QDateTime::currentDateTime();
    command.updateUsage();
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(command.usageCount(), std::optional<qint64>(1));
    QVERIFY(command.lastUsedAt().has_value());
    QVERIFY(*command.lastUsedAt() >= before);
    QVERIFY(*command.lastUsedAt() <= after);
    QCOMPARE(command.lastUsedAt()->timeSpec(), Qt::LocalTime);

    const QDateTime firstUse = *command.lastUsedAt();
    command.updateUsage();
    QCOMPARE(command.usageCount(), std::optional<qint64>(2));
    QVERIFY(*command.lastUsedAt() >= firstUse);
    QVERIFY(*command.lastUsedAt() <= QDateTime::currentDateTime());
}

void TestShortcutCommands::recordsAreSharedBetweenAccesses()
{
    // "p" is its own row in dc, fdisk, gdb and vi: four records, each with its own count.
    const QList<int> pRows = {476, 792, 918, 3014};
    for (int r : pRows)
        QCOMPARE(row(r).command(), u"p"_s);

    const QList<ShortcutCommand *> copy = defaultShortcutCommands();
    copy.at(792 - 1)->updateUsage();
    copy.at(792 - 1)->updateUsage();

    QCOMPARE(row(792).usageCount(), std::optional<qint64>(2));
    QVERIFY(row(792).lastUsedAt().has_value());
    for (int r : {476, 918, 3014}) {
        QVERIFY(!row(r).usageCount().has_value());
        QVERIFY(!row(r).lastUsedAt().has_value());
    }
}

void TestShortcutCommands::figures()
{
    const QList<ShortcutCommand *> &table = defaultShortcutCommands();
    QCOMPARE(table.size(), 3166);

    std::map<QString, int> occurrences;
    QSet<QString> firstWords;
    int withoutBlank = 0;
    int dashRows = 0;
    QByteArray givenTexts;
    for (int i = 0; i < table.size(); ++i) {
        const int number = i + 1;
        const QString &text = table.at(i)->command();
        ++occurrences[text];
        firstWords.insert(text.section(u' ', 0, 0));
        if (!text.contains(u' '))
            ++withoutBlank;
        if (text.startsWith(u'-'))
            ++dashRows;
        if (!isChosenNameRow(number)) {
            givenTexts += text.toUtf8();
            givenTexts += '\n';
            const qsizetype length = text.toUcs4().size();
            QVERIFY2(length >= 1 && length <= 49, qPrintable(u"row %1"_s.arg(number)));
        }
    }

    int repeatedTexts = 0;
    int repeatedRows = 0;
    for (const auto &[text, count] : occurrences) {
        if (count > 1) {
            ++repeatedTexts;
            repeatedRows += count;
        }
    }
    QCOMPARE(int(occurrences.size()), 3050);
    QCOMPARE(repeatedTexts, 91);
    QCOMPARE(repeatedRows, 207);
    QCOMPARE(occurrences.at(u"help"_s), 5);
    QCOMPARE(occurrences.at(u"p"_s), 4);
    QCOMPARE(occurrences.at(u"cat"_s), 4);
    QCOMPARE(withoutBlank, 781);
    QCOMPARE(dashRows, 29);
    QCOMPARE(firstWords.size(), 754);
    QCOMPARE(QCryptographicHash::hash(givenTexts, QCryptographicHash::Sha256).toHex(),
             QByteArray("6913ecec310de6ef33e22004a3bf5d96d466ce66d655c6cd54fcc124ab7a1664"));
}

void TestShortcutCommands::givenRows_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("description");
    for (const GivenRow &given : chosenRows())
        QTest::addRow("row %d", given.row) << given.row << given.command << given.description;
}

void TestShortcutCommands::givenRows()
{
    QFETCH(int, number);
    QFETCH(QString, command);
    QFETCH(QString, description);
    if (!command.isNull())
        QCOMPARE(row(number).command(), command);
    QCOMPARE(row(number).description().toUtf8(), description.toUtf8());
}

void TestShortcutCommands::toldInWordsRows_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("command");
    QTest::addRow("467") << 467 << uR"(date -d "1 day ago" +%Y-%m-%d)"_s;
    QTest::addRow("474") << 474 << uR"(date -d "+1 day" +%Y%m%d)"_s;
    QTest::addRow("818") << 818 << uR"(find /home -name "*.txt")"_s;
    QTest::addRow("819") << 819 << uR"(find /home -iname "*.txt")"_s;
    QTest::addRow("820") << 820 << uR"(find. -type f -name "*.txt")"_s;
    QTest::addRow("823") << 823 << uR"(find. -path "./sk" -prune -o -name "*.txt" -print)"_s;
    QTest::addRow("825 single quotes") << 825 << uR"(find ~ -name '*jpg')"_s;
    QTest::addRow("2399") << 2399 << uR"(sed a\)"_s;
    QTest::addRow("2400") << 2400 << uR"(sed i\)"_s;
    QTest::addRow("2401") << 2401 << uR"(sed c\)"_s;
    QTest::addRow("2813 two trailing blanks") << 2813 << u"ctrl+b  "_s;
    QTest::addRow("2815") << 2815 << uR"(ctrl+b ")"_s;
    QTest::addRow("268 no blank") << 268 << u"cd.."_s;
    QTest::addRow("817 no blank") << 817 << u"find."_s;
    QTest::addRow("1434 placeholders") << 1434 << u"lftp 用户名:密码@ftp地址:传送端口"_s;
}

void TestShortcutCommands::toldInWordsRows()
{
    QFETCH(int, number);
    QFETCH(QString, command);
    QCOMPARE(row(number).command(), command);
}

void TestShortcutCommands::chosenNames()
{
    const QString host = row(924).command();
    QVERIFY2(host.startsWith(u"getent host "_s), qPrintable(host));
    QVERIFY2(isExampleDomain(host.mid(12)), qPrintable(host));

    const QString port = row(925).command();
    QVERIFY2(port.startsWith(u"getent port "_s), qPrintable(port));
    const QString portHost = port.mid(12);
    QVERIFY2(portHost.count(u'.') >= 1 && isExampleDomain(portHost), qPrintable(port));

    static const QRegularExpression download(
        uR"(^wget http://([^/\s]+)/iotop/files/iotop-0\.4\.4\.tar\.gz$)"_s);
    const QString wget = row(1220).command();
    const QRegularExpressionMatch m = download.match(wget);
    QVERIFY2(m.hasMatch(), qPrintable(wget));
    QVERIFY2(isExampleDomain(m.captured(1)), qPrintable(wget));
}

void TestShortcutCommands::descriptions()
{
    static const QRegularExpression domain(uR"(\b[a-z0-9-]+(\.[a-z0-9-]+)*\.[a-z]{2,}\b)"_s);
    QStringList faults;
    int missing = 0;
    const QList<ShortcutCommand *> &table = defaultShortcutCommands();
    for (int i = 0; i < table.size(); ++i) {
        const int number = i + 1;
        const QString &text = table.at(i)->description();
        if (text.isEmpty()) {
            ++missing;
            continue;
        }
        const qsizetype length = text.toUcs4().size();
        if (length < 2 || length > 66)
            faults << u"row %1: %2 characters"_s.arg(number).arg(length);
        if (text.contains(u'\n') || text.contains(u'\r') || text.contains(u'\t'))
            faults << u"row %1: not one line"_s.arg(number);
        if (isEnglishRow(number) == hasHan(text))
            faults << u"row %1: not in %2"_s.arg(number).arg(
                isEnglishRow(number) ? u"English"_s : u"Chinese"_s);
    }
    // Two rows name an outside service, each by its web domain.
    for (int number : {1353, 2554}) {
        if (!row(number).description().isEmpty() && !domain.match(row(number).description()).hasMatch())
            faults << u"row %1: names no domain"_s.arg(number);
    }
    if (missing > 0)
        faults.prepend(u"%1 rows have no description"_s.arg(missing));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 20).join(u"; "_s)));
}

QTEST_GUILESS_MAIN(TestShortcutCommands)
#include "tst_shortcutcommands.moc"
