// The multiplexer between a tab's shell and its terminal: start detection, what the
// terminal sees before, during and after a transfer, the pickers' answers, the progress
// and result lines, and the ways a transfer fails. The remote is a scripted byte stream,
// our own sender, or lrzsz's sz and rz over pipes.

#include "LrzszPeer.h"

#include "platform/zmodem/ZmodemFileName.h"
#include "platform/zmodem/ZmodemFrameWriter.h"
#include "platform/zmodem/ZmodemMultiplexer.h"
#include "platform/zmodem/ZmodemSender.h"
#include "platform/zmodem/ZmodemTransfer.h"
#include "support/NamesOfBytes.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tavrix;
using namespace tavrix::zmodem;
using namespace tavrix::test;

namespace {

// Answers the pickers from a script, a turn of the event loop later as a dialog would.
class ScriptedPicker final : public ZmodemFilePicker {
public:
    // An entry can itself be empty, which cancels that one offer while the entries after it still
    // answer the later ones.
    QList<std::optional<QString>> folders; // one answer per offered file; none left: cancelled
    // Left unset, the question for a file to upload is answered as cancelled.
    std::optional<QString> file;
    // The pathnames exactly as the remote offered them, in the order they were asked about; an
    // offer turned down before the picker is reached leaves no entry.
    QStringList offered;
    int fileRequests = 0;

    void pickFolder(const FileInfo &offer, Answer answer) override
    {
        offered << offer.pathname;
        // The answer is taken from the script now and not when the timer fires, so answers stay
        // paired with offers in the order of the questions.
        respond(std::move(answer), folders.isEmpty() ? std::nullopt : folders.takeFirst());
    }

    void pickFile(Answer answer) override
    {
        ++fileRequests;
        respond(std::move(answer), file);
    }

    // What the user answers when a file of the offered name is there already.
    bool replace = false;
    // Paths the user was asked about; a test compares the whole list, so a question too many fails
    // as well as a missing one.
    QStringList replaceAsked;
    void confirmReplace(const QString &path, std::function<void(bool)> answer) override
    {
        replaceAsked << path;
        QTimer::singleShot(0, [answer = std::move(answer), yes = replace] { answer(yes); });
    }

private:
    // The callback and the path are moved or copied into the timer's lambda, since the caller's
    // frame is gone by the time it runs. The multiplexer therefore has to cope with an answer that
    // arrives after pickFolder or pickFile has returned.
    static void respond(Answer answer, std::optional<QString> path)
    {
        QTimer::singleShot(0, [answer = std::move(answer), path] { answer(path); });
    }
};

// A terminal tab around one multiplexer: what reached the terminal, in order, and what
// went to the shell.
class Tab {
public:
    explicit Tab(ScriptedPicker &picker)
        : mux(picker)
    {
        // Raw bytes go to output unchanged. The screen decodes each chunk by itself, so a UTF-8
        // character cut between two chunks would be garbled there but not in output; exact
        // comparisons of bytes use output.
        QObject::connect(&mux, &ZmodemMultiplexer::terminalOutput, &mux, [this](const QByteArray &bytes) {
            output += bytes;
            screen += QString::fromUtf8(bytes);
        });
        // Lines the multiplexer writes itself are kept apart from the shell's bytes in texts,
        // while screen joins both in the order they were emitted.
        QObject::connect(&mux, &ZmodemMultiplexer::terminalText, &mux, [this](const QString &text) {
            texts << text;
            screen += text;
        });
        // Bytes are recorded before they are passed on, so shell is up to date when toShell runs.
        // With no toShell set they are only recorded, and the remote stays silent unless the test
        // feeds output.
        QObject::connect(&mux, &ZmodemMultiplexer::shellInput, &mux, [this](const QByteArray &bytes) {
            shell += bytes;
            if (toShell)
                toShell(bytes);
        });
    }

    // The transfer's own lines: progress lines and result lines.
    QStringList progressLines() const
    {
        // A progress line starts with a carriage return and the escape sequence that erases to the
        // end of the line, so each one overwrites the one before. Result and error lines lack that
        // prefix, which is how the two kinds are told apart here.
        QStringList lines;
        for (const QString &t : texts) {
            if (t.startsWith(QStringLiteral("\r\x1b[K")))
                lines << t;
        }
        return lines;
    }
    QStringList otherLines() const
    {
        QStringList lines;
        for (const QString &t : texts) {
            if (!t.startsWith(QStringLiteral("\r\x1b[K")))
                lines << t;
        }
        return lines;
    }
    int errorLines() const
    {
        // Counts texts, not occurrences: one text with the mark in it counts once, wherever in the
        // text the mark stands.
        int n = 0;
        for (const QString &t : texts)
            n += t.contains(QStringLiteral("ZMODEM:")) ? 1 : 0;
        return n;
    }

    ZmodemMultiplexer mux;
    // What the remote does with input; it can be replaced at any time, because the handler looks
    // it up for each chunk.
    std::function<void(const QByteArray &)> toShell;
    QByteArray output;
    QStringList texts;
    QString screen;
    QByteArray shell;
};

// A fresh writer for every call, so no state of an earlier frame can change the bytes. Equal
// arguments give equal bytes, which lets tests search the shell's input for a frame built here.
QByteArray hexFrame(quint8 type, quint8 f0 = 0)
{
    FrameWriter writer;
    return writer.hexHeader(Header::withFlags(type, f0));
}

// ZRQINIT is the header a sending program opens with, so it starts a download; the ZRINIT below
// comes from a receiving program and starts an upload.
const QByteArray SzStart = hexFrame(ZRQINIT);
// The flags announce full duplex, receiving during disk access and 32-bit checksums, as a receiver
// states its abilities in ZRINIT.
const QByteArray RzStart = hexFrame(ZRINIT, CANFDX | CANOVIO | CANFC32);

// Runs sz or rz inside a tiny shell session that prints a line before and after it.
void startInShell(LrzszPeer &peer, const QString &program, const QStringList &arguments, const QString &folder)
{
    // sz finds its files by bare name in this folder, and rz stores what it receives here.
    peer.process.setWorkingDirectory(folder);
    // With "sh -c", the first argument after the script becomes $0 and the others "$@", so the
    // program's path and its arguments need no quoting of their own. The exit status is saved in s
    // before the second printf overwrites $?, and handed on at the end, so that the peer's exit
    // status is that of sz or rz.
    QStringList shellArguments{QStringLiteral("-c"),
                               QStringLiteral("printf 'before>'; \"$0\" \"$@\"; s=$?; printf '<after'; exit $s"),
                               lrzszProgram(program)};
    shellArguments << arguments;
    peer.process.start(QStringLiteral("/bin/sh"), shellArguments);
}

// Joins the two in both directions without a delay in between. Each lambda holds a reference to
// the other object, so tab and peer both have to live for as long as output or input can still
// arrive.
void wire(Tab &tab, LrzszPeer &peer)
{
    peer.onOutput = [&tab](const QByteArray &bytes) { tab.mux.feedOutput(bytes); };
    tab.toShell = [&peer](const QByteArray &bytes) { peer.write(bytes); };
}

// Our own sender playing the remote "sz", for offers lrzsz cannot make.
class OwnSender final : public Sender::Listener {
public:
    struct Offer {
        QString name;
        QByteArray bytes;
        // False leaves the length in the offer unset, so the receiver learns the size only from
        // the end of the data.
        bool withLength = true;
    };

    OwnSender(Tab &tab, QList<Offer> offers)
        : m_tab(tab)
        , m_offers(std::move(offers))
    {
        // Delivery waits for the next turn of the event loop, so the multiplexer is never
        // re-entered from inside its own signal. With the multiplexer as context, a pending
        // delivery is dropped once it is destroyed.
        tab.toShell = [this](const QByteArray &bytes) {
            QTimer::singleShot(0, &m_tab.mux, [this, bytes] { sender.feed(bytes); });
        };
    }

    // Built before m_tab and m_offers, which the callbacks below use; that is why the constructor
    // does not start it and the test calls start() on the finished object.
    Sender sender{*this};
    // Empty until the session is over, so a test can wait for a value and then check how it ended.
    std::optional<SessionEnd> end;

private:
    void sendToPeer(const QByteArray &bytes) override
    {
        // The lambda keeps its own copy of the bytes, and zero timers fire in the order they were
        // set, so frames arrive in the order the sender wrote them.
        QTimer::singleShot(0, &m_tab.mux, [this, bytes] { m_tab.mux.feedOutput(bytes); });
    }
    void filesRequested() override
    {
        // Builds the whole batch when the receiver asks for it. Each file gets a buffer of its
        // own, already open for reading, and its ownership goes to the sender with the offer.
        std::vector<Sender::File> files;
        for (const Offer &o : std::as_const(m_offers)) {
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(o.bytes);
            buffer->open(QIODevice::ReadOnly);
            FileInfo info;
            info.pathname = o.name;
            // Without this the offer carries no length at all, which is not the same as a length
            // of zero.
            if (o.withLength)
                info.length = o.bytes.size();
            files.push_back(Sender::File{info, std::move(buffer)});
        }
        sender.offerFiles(std::move(files));
    }
    // The tests judge the receiving side by files and terminal lines, so of the sender's reports
    // only the request for files and the end of the session are acted on.
    void fileAccepted(int, quint32) override {}
    void fileSkipped(int) override {}
    void fileDataSent(QByteArrayView) override {}
    void fileCompleted(int) override {}
    void fileReadFailed(int, const QString &) override {}
    void sessionEnded(SessionEnd how) override
    {
        end = how;
        // The remote's shell prints its prompt once sz has exited.
        QTimer::singleShot(0, &m_tab.mux, [this] { m_tab.mux.feedOutput("$ "); });
    }

    Tab &m_tab;
    QList<Offer> m_offers;
};

// Hidden entries are listed too, so a leftover partial file with a leading dot would fail a
// comparison; "." and ".." are left out, so an empty folder gives an empty list.
QStringList folderEntries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test:
// it fills the rows for the test of the same name, which then runs once per row.
class TestZmodemMultiplexer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startDetection_data();
    void startDetection();
    void unfinishedStartIsShownAfterAWhile();
    void handBack_data();
    void handBack();
    void offersFromOurSender_data();
    void offersFromOurSender();
    void downloadFromSz_data();
    void downloadFromSz();
    void uploadToRz_data();
    void uploadToRz();
    void killedSzGivesTheTerminalBack();
    void interruptedSzGivesTheTerminalBack();
    void talkingShellOfADeadRemoteIsNoLife();
    void unwritableTargetEndsTheTransfer();
    void unreadableFileEndsTheUpload();
};

void TestZmodemMultiplexer::initTestCase()
{
    // A failure in initTestCase keeps Qt Test from running the other tests, so a machine without
    // the tools gives one clear message instead of a row of timeouts.
    if (lrzszProgram(QStringLiteral("sz")).isEmpty() || lrzszProgram(QStringLiteral("rz")).isEmpty())
        QFAIL("lrzsz (sz, rz) is not installed");
}

void TestZmodemMultiplexer::startDetection_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QByteArray>("terminal"); // what reaches the terminal
    QTest::addColumn<int>("started");         // 0 none, 1 download, 2 upload

    // The last three bytes are one UTF-8 character, which has to pass through byte for byte.
    QTest::newRow("plain text") << QList<QByteArray>{"hello\r\n", "world \xe2\x9c\x93"}
                                << QByteArray("hello\r\nworld \xe2\x9c\x93") << 0;
    // The "rz\r" that sz prints ahead of its header is ordinary output and is shown; only the
    // header itself is withheld.
    QTest::newRow("sz start") << QList<QByteArray>{"$ sz f\r\nrz\r" + SzStart} << QByteArray("$ sz f\r\nrz\r") << 1;
    QTest::newRow("rz start") << QList<QByteArray>{"rz waiting\r\n" + RzStart} << QByteArray("rz waiting\r\n") << 2;
    QTest::newRow("start first in chunk") << QList<QByteArray>{"abc", SzStart} << QByteArray("abc") << 1;
    // A hex header opens with two stars, ZDLE, "B" and two digits for the type. Cuts at 1 to 4
    // therefore fall inside or right after the lead-in, before the type is known, while those from
    // 7 on fall after the type, within the flags and the checksum. Wherever the cut is, only
    // "text" may be shown.
    for (const int cut : {1, 2, 3, 4, 7, 10, 11, 14}) {
        QTest::newRow(qPrintable(QStringLiteral("sz start split at %1").arg(cut)))
            << QList<QByteArray>{"text" + SzStart.left(cut), SzStart.mid(cut)} << QByteArray("text") << 1;
        QTest::newRow(qPrintable(QStringLiteral("rz start split at %1").arg(cut)))
            << QList<QByteArray>{"text" + RzStart.left(cut), RzStart.mid(cut)} << QByteArray("text") << 2;
    }
    // The first chunk holds one byte of the header and the second four more, hence mid(5) for the
    // rest. The literal is broken after \x18 because a hex escape takes in every hex digit that
    // follows: written in one piece, "B0" would become part of the escape.
    QTest::newRow("start in three chunks") << QList<QByteArray>{"a*", "*\x18"
                                                                      "B0",
                                                                SzStart.mid(5)}
                                           << QByteArray("a") << 1;
    // Everything up to "B0" could still become a start, so it has to be held back; the "9" rules
    // that out, and the held bytes must then come out ahead of the new ones, with none lost.
    QTest::newRow("look-alike split") << QList<QByteArray>{"x**\x18"
                                                           "B0",
                                                           "9 is no start"}
                                      << QByteArray("x**\x18"
                                                    "B09 is no start")
                                      << 0;
    // A complete and well-formed header, but of type 08, which is ZFIN. Only types 00 and 01 open
    // a session, so this one is plain output.
    QTest::newRow("other header") << QList<QByteArray>{"**\x18"
                                                       "B0800000000022d\r\n"}
                                  << QByteArray("**\x18"
                                                "B0800000000022d\r\n")
                                  << 0;
    // Four stars in a row: the ones held at the end of the first chunk turn out to be no start,
    // and all four have to be shown.
    QTest::newRow("stars only") << QList<QByteArray>{"a**", "**b"} << QByteArray("a****b") << 0;
}

void TestZmodemMultiplexer::startDetection()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QByteArray, terminal);
    QFETCH(int, started);

    ScriptedPicker picker;
    Tab tab(picker);
    QSignalSpy active(&tab.mux, &ZmodemMultiplexer::activeChanged);
    for (const QByteArray &chunk : chunks)
        tab.mux.feedOutput(chunk);

    // Compared without running the event loop, so ordinary bytes must have been handed on within
    // feedOutput and not by a timer.
    QCOMPARE(tab.output, terminal);
    QCOMPARE(tab.mux.isActive(), started != 0);
    // Type 01 in the bytes below is ZRINIT, the receiver's reply to ZRQINIT.
    if (started == 1) {
        // Our receiver answered the remote's sz at once.
        QVERIFY(tab.shell.startsWith("**\x18"
                                     "B01"));
    } else if (started == 2) {
        // An upload first needs a file from the user, so the sign of a start is the question to
        // the picker, which may come a turn of the event loop later.
        QTRY_COMPARE(picker.fileRequests, 1);
    } else {
        QVERIFY(tab.shell.isEmpty());
        // Not even a short spell of activity is allowed: a look-alike must not switch the tab to a
        // transfer and back.
        QCOMPARE(active.size(), 0);
    }

    // Typing: passed on outside a transfer, dropped during one.
    tab.shell.clear();
    // The shell record was cleared first, so replies of the handshake cannot be mistaken for typed
    // text.
    tab.mux.sendInput("typed");
    QCOMPARE(tab.shell.contains("typed"), started == 0);
}

void TestZmodemMultiplexer::unfinishedStartIsShownAfterAWhile()
{
    // The beginning of a start header at the end of the output waits for more; when no
    // more comes it is shown as it is.
    ScriptedPicker picker;
    // The default timing is kept, so this also checks that held bytes come out within the five
    // seconds QTRY_COMPARE waits by default.
    Tab tab(picker);
    tab.mux.feedOutput("prompt **\x18"
                       "B00");
    // The six bytes from the first star on are withheld: two stars, ZDLE, "B", "0" and "0". The
    // text ahead of them is not delayed.
    QCOMPARE(tab.output, QByteArray("prompt "));
    QTRY_COMPARE(tab.output, QByteArray("prompt **\x18"
                                        "B00"));
    QVERIFY(!tab.mux.isActive());
}

void TestZmodemMultiplexer::handBack_data()
{
    // The remote's last words after our ZFIN answer, and what its shell prints next.
    QTest::addColumn<QList<QByteArray>>("ending");
    // All five endings have to leave the same terminal output, with just the "$ " of the shell
    // added: the closing "OO" and a line end ahead of it belong to the transfer, whether they come
    // whole, in pieces or not at all.
    QTest::newRow("OO and prompt in one chunk") << QList<QByteArray>{"OO$ "};
    QTest::newRow("OO split") << QList<QByteArray>{"O", "O$ "};
    QTest::newRow("prompt later") << QList<QByteArray>{"OO", "$ "};
    QTest::newRow("line end before OO") << QList<QByteArray>{"\r\nOO$ "};
    // A remote that leaves out "OO" must not cost the shell its first bytes: "$ " cannot belong to
    // the ending, so it is shown.
    QTest::newRow("no OO") << QList<QByteArray>{"$ "};
}

void TestZmodemMultiplexer::handBack()
{
    QFETCH(QList<QByteArray>, ending);

    ScriptedPicker picker;
    Tab tab(picker);
    tab.mux.feedOutput("sz x\r\nrz\r" + SzStart);
    QVERIFY(tab.mux.isActive());
    // The remote closes the session without having offered a file, so no picker is asked and no
    // result line is due.
    tab.mux.feedOutput(hexFrame(ZFIN));
    // The receiver answers ZFIN with a ZFIN of its own, and only after that are the remote's last
    // words expected.
    QVERIFY(tab.shell.contains(hexFrame(ZFIN)));
    for (const QByteArray &chunk : ending)
        tab.mux.feedOutput(chunk);

    // No event loop runs between the last chunk and this check, so the hand-back has to happen
    // inside feedOutput, even where "OO" never came.
    QVERIFY(!tab.mux.isActive());
    QCOMPARE(tab.output, QByteArray("sz x\r\nrz\r$ "));
    QVERIFY(tab.texts.isEmpty());
    tab.shell.clear();
    tab.mux.sendInput("ls\r");
    QCOMPARE(tab.shell, QByteArray("ls\r"));
}

void TestZmodemMultiplexer::offersFromOurSender_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withLength");
    QTest::addColumn<bool>("pickFolder");
    QTest::addColumn<QString>("stored"); // empty: nothing is written
    QTest::newRow("plain") << "a.bin" << true << true << "a.bin";
    // For a name with folders in it, only the last part is used, with a slash or a backslash as
    // the separator; the rows below this one cover an absolute path and a Windows path.
    QTest::newRow("climbing name") << "../../x" << true << true << "x";
    QTest::newRow("absolute name") << "/etc/cron.d/job" << true << true << "job";
    QTest::newRow("windows name") << "..\\..\\boot.ini" << true << true << "boot.ini";
    QTest::newRow("no length") << "nolen.txt" << false << true << "nolen.txt";
    // Cancelling turns down this one file and not the session: second.txt still has to arrive.
    QTest::newRow("picker cancelled") << "a.bin" << true << false << "";
    QTest::newRow("empty name") << "" << true << true << "";
    QTest::newRow("dot") << "." << true << true << "";
    // The last part decides here too: "a/.." comes down to "..", which cannot name a file.
    QTest::newRow("ends in dot dot") << "a/.." << true << true << "";
    // 255 bytes is as long as a file name here can be; one more is skipped, saying why.
    QTest::newRow("255 bytes") << nameOfBytes(255, true) << true << true << nameOfBytes(255, true);
    // Nothing is stored for this row, but unlike the other unusable names it gets a line telling
    // the user why.
    QTest::newRow("256 bytes") << nameOfBytes(256, true) << true << true << "";
}

void TestZmodemMultiplexer::offersFromOurSender()
{
    QFETCH(QString, name);
    QFETCH(bool, withLength);
    QFETCH(bool, pickFolder);
    QFETCH(QString, stored);

    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("chosen/inner"));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray bytes = randomBytes(100000, 5);
    ScriptedPicker picker;
    // One answer for the tested name and one for second.txt. If the name is unusable the picker is
    // not asked about it and the first answer serves second.txt; both are the same folder in those
    // rows, so the shift does no harm.
    picker.folders << (pickFolder ? std::optional<QString>(folder) : std::nullopt) << folder;
    Tab tab(picker);
    // The small second file shows that the session goes on after the first one was stored, skipped
    // or cancelled.
    OwnSender remote(tab, {{name, bytes, withLength}, {QStringLiteral("second.txt"), "two", true}});
    remote.sender.start();

    // The sender's end, the multiplexer's and the prompt come in separate turns of the event loop,
    // so all three are awaited before anything is compared.
    QTRY_VERIFY_WITH_TIMEOUT(remote.end.has_value() && !tab.mux.isActive() && tab.output.endsWith("$ "), 20000);
    QCOMPARE(*remote.end, SessionEnd::Completed);
    QCOMPARE(tab.output, QByteArray("$ "));
    QVERIFY(tab.errorLines() == 0);

    // Nothing ever lands outside the chosen folder.
    QCOMPARE(folderEntries(base.filePath(QStringLiteral("chosen"))), QStringList{QStringLiteral("inner")});
    QStringList expected{QStringLiteral("second.txt")};
    if (!stored.isEmpty())
        expected.prepend(stored);
    // QDir lists by name while the tested file was put in front: for "../../x" the list { x,
    // second.txt } has to become { second.txt, x }.
    expected.sort();
    QCOMPARE(folderEntries(folder), expected);
    QCOMPARE(readFile(folder + QStringLiteral("/second.txt")), QByteArray("two"));
    if (!stored.isEmpty())
        QVERIFY(readFile(folder + u'/' + stored) == bytes);

    // A name that cannot become a file name is skipped before the user is asked.
    const bool usable = !stored.isEmpty() || !pickFolder;
    // In the cancelled row nothing is stored although the name is good, so the user is asked about
    // both files. For "." or 256 bytes only second.txt reaches the picker.
    QCOMPARE(picker.offered.size(), usable ? 2 : 1);

    // Other unusable names and a cancelled picker leave no line of their own; only a name that is
    // too long does.
    QStringList results;
    if (nameTooLong(name))
        results << QStringLiteral("\r\nSkipped ") + name + QStringLiteral(": the name is longer than 255 bytes");
    // The line shows the name as it was offered and not as it was stored: "../../x" is reported in
    // full though the file is called x.
    if (!stored.isEmpty())
        results << QStringLiteral("\r\nReceived ") + name;
    results << QStringLiteral("\r\nReceived second.txt");
    QCOMPARE(tab.otherLines(), results);
    const QStringList progress = tab.progressLines();
    if (stored.isEmpty() || !withLength) {
        // Without a length there is no whole to take a share of, so an unsized file gets no
        // progress line, just like one that was not stored. What remains is the single line of
        // second.txt, 3 of 3 bytes.
        QCOMPARE(progress, QStringList{progressLine(QStringLiteral("second.txt"), 3, 3)});
    } else {
        QVERIFY(progress.size() >= 2);
        // The last progress line belongs to second.txt, so the one before it must be the first
        // file's last.
        QCOMPARE(progress.at(progress.size() - 2), progressLine(name, bytes.size(), bytes.size()));
        // Spelled out once more as literal text, so that a change in what progressLine returns is
        // noticed as well.
        QCOMPARE(progress.at(progress.size() - 2), QStringLiteral("\r\x1b[K") + name + QStringLiteral(": 100.0%"));
    }
}

void TestZmodemMultiplexer::downloadFromSz_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<qsizetype>>("sizes");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("1 MiB") << QStringList{"mib.bin"} << QList<qsizetype>{1024 * 1024} << QStringList{};
    QTest::newRow("empty file") << QStringList{"empty.bin"} << QList<qsizetype>{0} << QStringList{};
    // With -e, sz escapes all control characters, so the data looks different on the wire while
    // the stored files must not.
    QTest::newRow("several, -e") << QStringList{"a.bin", "b.txt", "c.bin"}
                                 << QList<qsizetype>{300000, 10, 70000} << QStringList{"-e"};
    // The window lets sz run only 4096 bytes ahead of what was acknowledged, so the transfer would
    // stand still if the receiver did not acknowledge as it goes.
    QTest::newRow("-8 -w 4096") << QStringList{"w.bin"} << QList<qsizetype>{200000}
                                << QStringList{"-8", "-w", "4096"};
}

void TestZmodemMultiplexer::downloadFromSz()
{
    QFETCH(QStringList, names);
    QFETCH(QList<qsizetype>, sizes);
    QFETCH(QStringList, options);

    QTemporaryDir source;
    QTemporaryDir target;
    QList<QByteArray> contents;
    QStringList arguments = options;
    arguments << QStringLiteral("-q");
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Each file has its own argument, 40, 41 and so on, so that contents swapped between files
        // would show.
        contents << randomBytes(sizes[i], quint32(40 + i));
        QVERIFY(writeFile(source.filePath(names[i]), contents[i]));
        arguments << names[i];
    }
    // An older file of the same name is replaced once the user, asked by its name, says so.
    QVERIFY(writeFile(target.filePath(names[0]), QByteArray(5000000, 'o')));

    ScriptedPicker picker;
    picker.replace = true;
    for (qsizetype i = 0; i < names.size(); ++i)
        picker.folders << target.path();
    Tab tab(picker);
    LrzszPeer peer;
    wire(tab, peer);
    startInShell(peer, QStringLiteral("sz"), arguments, source.path());

    // The process can be gone before its last output has been handled, so the shell's closing text
    // is awaited too.
    QTRY_VERIFY2_WITH_TIMEOUT(!peer.running() && tab.screen.endsWith(QStringLiteral("<after")),
                              peer.errors().constData(), 30000);
    QVERIFY2(peer.finishedWell(), peer.errors().constData());
    QVERIFY(!tab.mux.isActive());
    QCOMPARE(picker.offered, names);
    // Only the first name exists in the target, so there is exactly one question, and it gives the
    // absolute path.
    QCOMPARE(picker.replaceAsked, QStringList{QFileInfo(target.filePath(names[0])).absoluteFilePath()});
    QVERIFY2(tab.screen.startsWith(QStringLiteral("before>rz\r")), qPrintable(tab.screen.left(40)));
    QCOMPARE(tab.output.right(6), QByteArray("<after"));
    QCOMPARE(tab.errorLines(), 0);

    QStringList results;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QVERIFY2(readFile(target.filePath(names[i])) == contents[i], qPrintable(names[i]));
        results << QStringLiteral("\r\nReceived ") + names[i];
        // The last progress line before a file's result line shows it whole.
        const qsizetype resultAt = tab.texts.indexOf(results.last());
        QVERIFY(resultAt >= 0);
        // The line just before the result has to be this file's, at 100.0%, so the end of a file
        // is reported even if its last bytes came shortly after an earlier progress line.
        if (sizes[i] > 0) {
            QVERIFY(resultAt > 0);
            QCOMPARE(tab.texts[resultAt - 1], QStringLiteral("\r\x1b[K") + names[i] + QStringLiteral(": 100.0%"));
        } else {
            // An empty file has no progress to show, so the text before its result, if there is
            // one, must not be a progress line of its name.
            QVERIFY(resultAt == 0 || !tab.texts[resultAt - 1].contains(names[i] + u':'));
        }
    }
    QCOMPARE(tab.otherLines(), results);
    // No progress line ever claims more than the file.
    for (const QString &line : tab.progressLines()) {
        // Takes the text after the last space and drops the percent sign: "a.bin: 42.5%" gives
        // 42.5.
        const double share = line.section(u' ', -1).chopped(1).toDouble();
        QVERIFY2(share >= 0 && share <= 100.0, qPrintable(line));
    }
}

void TestZmodemMultiplexer::uploadToRz_data()
{
    QTest::addColumn<qsizetype>("size"); // -1: the picker is cancelled
    QTest::addColumn<QStringList>("options");
    // -1 means that the remote has no such file, which differs from an empty one of 0 bytes.
    QTest::addColumn<qsizetype>("present"); // bytes of the file the remote holds already
    QTest::addColumn<QString>("outcome");   // "sent", "nothing", "rejected", "resumed"
    QTest::newRow("1 MiB") << qsizetype(1024 * 1024) << QStringList{} << qsizetype(-1) << "sent";
    // The --errors option makes rz pretend a checksum error about every 50000 bytes, so the sender
    // has to go back and send parts again several times within 300000 bytes.
    QTest::newRow("rz -e with errors") << qsizetype(300000) << QStringList{"-e", "--errors", "50000"}
                                       << qsizetype(-1) << "sent";
    QTest::newRow("empty file") << qsizetype(0) << QStringList{} << qsizetype(-1) << "sent";
    QTest::newRow("picker cancelled") << qsizetype(-1) << QStringList{} << qsizetype(-1) << "nothing";
    // With -p, rz protects files it already has, so it turns down the offer and its ten bytes stay
    // as they are.
    QTest::newRow("protected file") << qsizetype(5000) << QStringList{"-p"} << qsizetype(10) << "rejected";
    // With -r, rz asks for the data from near the end of what it holds instead of from the start.
    QTest::newRow("resumed") << qsizetype(1024 * 1024) << QStringList{"-r"} << qsizetype(600000) << "resumed";
}

void TestZmodemMultiplexer::uploadToRz()
{
    QFETCH(qsizetype, size);
    QFETCH(QStringList, options);
    QFETCH(qsizetype, present);
    QFETCH(QString, outcome);

    QTemporaryDir source;
    QTemporaryDir target;
    // The blank checks that a name with a space survives the offer and the lines on the terminal.
    const QString name = QStringLiteral("up load.bin");
    // The cancelled row has a size of -1, which is raised to 0 here because there are no bytes to
    // make.
    const QByteArray bytes = randomBytes(std::max<qsizetype>(size, 0), 77);
    QVERIFY(writeFile(source.filePath(name), bytes));
    // The part already there is a true beginning of the file, so a resumed upload can end up equal
    // to the source.
    if (present >= 0)
        QVERIFY(writeFile(target.filePath(name), bytes.left(present)));

    ScriptedPicker picker;
    if (size >= 0)
        picker.file = source.filePath(name);
    Tab tab(picker);
    LrzszPeer peer;
    wire(tab, peer);
    options << QStringLiteral("-q");
    startInShell(peer, QStringLiteral("rz"), options, target.path());

    QTRY_VERIFY2_WITH_TIMEOUT(!peer.running() && tab.screen.endsWith(QStringLiteral("<after")),
                              peer.errors().constData(), 30000);
    QVERIFY(!tab.mux.isActive());
    QCOMPARE(picker.fileRequests, 1);
    QCOMPARE(tab.errorLines(), 0);
    QVERIFY2(tab.screen.startsWith(QStringLiteral("before>")), qPrintable(tab.screen.left(40)));
    // The end of rz's last header (CR and a LF with its high bit) is the transfer's: the
    // shell's next output reaches the terminal as it was sent.
    QCOMPARE(tab.output, QByteArray("before><after"));

    // "nothing" and "rejected" return early: nothing was transferred, so neither the exit status
    // nor the contents checked further down apply to them.
    if (outcome == u"nothing") {
        // rz ends, nothing is sent and no line is written.
        QVERIFY(tab.texts.isEmpty());
        QVERIFY(folderEntries(target.path()).isEmpty());
        return;
    }
    if (outcome == u"rejected") {
        QCOMPARE(tab.texts, QStringList{QStringLiteral("\r\nRejected ") + name});
        QCOMPARE(readFile(target.filePath(name)), bytes.left(present));
        return;
    }
    QVERIFY2(peer.finishedWell(), peer.errors().constData());
    QVERIFY(readFile(target.filePath(name)) == bytes);
    // A finished upload writes no closing line.
    QVERIFY(tab.otherLines().isEmpty());
    const QStringList progress = tab.progressLines();
    if (size == 0) {
        QVERIFY(progress.isEmpty());
    } else if (outcome == u"sent") {
        QCOMPARE(progress.last(), QStringLiteral("\r\x1b[K") + name + QStringLiteral(": 100.0%"));
    } else {
        // Only the bytes of this transfer count, against the whole size: rz resumes at a
        // block boundary at or below what it holds.
        const double last = progress.last().section(u' ', -1).chopped(1).toDouble();
        // In the resumed row 448576 of 1048576 bytes are missing, which is 42.8%. Going back by up
        // to one block of 4096 bytes raises that to 43.2% at most. The 0.1 on either side allows
        // for the line's single decimal.
        const double most = 100.0 * double(size - present + 4096) / double(size);
        const double least = 100.0 * double(size - present) / double(size);
        QVERIFY2(last >= least - 0.1 && last <= most + 0.1, qPrintable(progress.last()));
    }
}

void TestZmodemMultiplexer::killedSzGivesTheTerminalBack()
{
    QTemporaryDir source;
    QTemporaryDir target;
    // At 32 MiB the file is far from finished when sz is killed after some 300000 bytes.
    QVERIFY(writeFile(source.filePath(QStringLiteral("big.bin")), randomBytes(32 * 1024 * 1024, 9)));

    ScriptedPicker picker;
    picker.folders << target.path();
    Tab tab(picker);
    ZmodemMultiplexer::Timing timing;
    // Set before the transfer starts. The remote may be silent for five seconds, with a retry each
    // second, before the session is given up.
    timing.stall = std::chrono::milliseconds(5000);
    timing.retry = std::chrono::milliseconds(1000);
    tab.mux.setTiming(timing);
    LrzszPeer peer;
    peer.onOutput = [&](const QByteArray &bytes) {
        tab.mux.feedOutput(bytes);
        // kill() sends SIGKILL, which sz cannot catch, so it sends no cancel sequence and the
        // silence is the only sign that it is gone.
        if (peer.outputBytes() > 300000 && peer.process.state() == QProcess::Running)
            peer.process.kill();
    };
    tab.toShell = [&peer](const QByteArray &bytes) { peer.write(bytes); };
    peer.start(QStringLiteral("sz"), {QStringLiteral("-q"), QStringLiteral("big.bin")}, source.path());

    QTRY_VERIFY_WITH_TIMEOUT(!peer.running(), 20000);
    // The death of the process alone ends nothing: the multiplexer sees only bytes, so it is still
    // waiting at this point.
    QVERIFY(tab.mux.isActive());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.mux.isActive(), 20000);
    // The limit is well above the five seconds of stall time but below the 20 seconds of the wait,
    // so a session that ends far too late fails here.
    QVERIFY2(clock.elapsed() < 15000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(tab.errorLines(), 1);
    QVERIFY(tab.otherLines().last().contains(QStringLiteral("no data from the remote side")));
    QVERIFY(!tab.screen.contains(QStringLiteral("Received")));
    // The terminal is back: output shows, input goes through.
    tab.mux.feedOutput("$ ");
    QVERIFY(tab.output.endsWith("$ "));
    tab.shell.clear();
    tab.mux.sendInput("x");
    QCOMPARE(tab.shell, QByteArray("x"));
}

void TestZmodemMultiplexer::interruptedSzGivesTheTerminalBack()
{
    // A terminated sz cancels the session itself: the terminal comes back at once,
    // without waiting for the stall time.
    QTemporaryDir source;
    QTemporaryDir target;
    QVERIFY(writeFile(source.filePath(QStringLiteral("big.bin")), randomBytes(32 * 1024 * 1024, 10)));

    ScriptedPicker picker;
    picker.folders << target.path();
    Tab tab(picker);
    LrzszPeer peer;
    // Output goes on arriving after the signal, and this keeps it from being sent a second time
    // while sz is cancelling.
    bool interrupted = false;
    peer.onOutput = [&](const QByteArray &bytes) {
        tab.mux.feedOutput(bytes);
        if (!interrupted && peer.outputBytes() > 300000) {
            interrupted = true;
            ::kill(pid_t(peer.process.processId()), SIGTERM);
        }
    };
    tab.toShell = [&peer](const QByteArray &bytes) { peer.write(bytes); };
    peer.start(QStringLiteral("sz"), {QStringLiteral("-q"), QStringLiteral("big.bin")}, source.path());

    QTRY_VERIFY_WITH_TIMEOUT(!peer.running(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.mux.isActive(), 10000);
    QCOMPARE(tab.errorLines(), 1);
    // The reason given must be the cancel and not missing data, which would mean that the stall
    // time had run out instead.
    QVERIFY(tab.otherLines().last().contains(QStringLiteral("cancelled")));
    QVERIFY(!tab.screen.contains(QStringLiteral("Received")));
    // The cancel sequence the remote sent is not shown.
    QVERIFY2(!tab.output.contains(char(ZDLE)), tab.output.toHex().constData());
}

void TestZmodemMultiplexer::talkingShellOfADeadRemoteIsNoLife()
{
    // The remote died after its start; its shell answers every retry we type into it.
    ScriptedPicker picker;
    Tab tab(picker);
    ZmodemMultiplexer::Timing timing;
    // Room for about ten retries of 200 ms each, every one of which draws an answer from the
    // shell.
    timing.stall = std::chrono::milliseconds(2000);
    timing.retry = std::chrono::milliseconds(200);
    tab.mux.setTiming(timing);
    // The answer comes 10 ms after each write. If any output counted as a sign of life, the stall
    // time would start anew with each retry and the session would never end. The text has stars
    // and a "B" but no ZDLE, so it is no header.
    tab.toShell = [&tab](const QByteArray &) {
        QTimer::singleShot(10, &tab.mux, [&tab] { tab.mux.feedOutput("bash: **B09: command not found\r\n$ "); });
    };
    tab.mux.feedOutput(SzStart);
    QVERIFY(tab.mux.isActive());
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY_WITH_TIMEOUT(!tab.mux.isActive(), 10000);
    // Twice the stall time: enough for a slow machine, too little for a session that the chatter
    // prolongs.
    QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(tab.errorLines(), 1);
}

void TestZmodemMultiplexer::unwritableTargetEndsTheTransfer()
{
    QTemporaryDir source;
    QTemporaryDir target;
    QVERIFY(writeFile(source.filePath(QStringLiteral("f.bin")), randomBytes(2 * 1024 * 1024, 3)));
    // A folder where the file should go: it cannot be opened for writing.
    QVERIFY(QDir(target.path()).mkdir(QStringLiteral("f.bin")));

    ScriptedPicker picker;
    picker.folders << target.path();
    Tab tab(picker);
    LrzszPeer peer;
    wire(tab, peer);
    startInShell(peer, QStringLiteral("sz"), {QStringLiteral("-q"), QStringLiteral("f.bin")}, source.path());

    // sz hears our cancel and stops.
    QTRY_VERIFY_WITH_TIMEOUT(!peer.running(), 20000);
    // The cancelled sz exits with an error, and the shell script passes that status on.
    QVERIFY(!peer.finishedWell());
    QTRY_VERIFY_WITH_TIMEOUT(!tab.mux.isActive(), 10000);
    QCOMPARE(tab.errorLines(), 1);
    QVERIFY2(tab.otherLines().last().contains(QStringLiteral("cannot write")), qPrintable(tab.otherLines().last()));
    // Opening the target fails before any data is counted, so no progress is shown for a file that
    // was never written.
    QVERIFY(tab.progressLines().isEmpty());
    QVERIFY(QFileInfo(target.filePath(QStringLiteral("f.bin"))).isDir());
    // What the shell printed after sz gave up reaches the terminal, and none of the rest.
    QTRY_VERIFY2(tab.output.endsWith("<after"), tab.output.toHex().constData());
    // ZDLE is the same byte as CAN, 0x18, which opens escapes in frames and makes up the cancel
    // sequence; its absence shows that neither reached the terminal.
    QVERIFY(!tab.output.contains(char(ZDLE)));
    QCOMPARE(tab.output.left(7), QByteArray("before>"));
}

void TestZmodemMultiplexer::unreadableFileEndsTheUpload()
{
    QTemporaryDir source;
    QTemporaryDir target;
    // A folder picked as the file to send: it cannot be read as one.
    const QString picked = source.filePath(QStringLiteral("folder"));
    QVERIFY(QDir().mkpath(picked));

    ScriptedPicker picker;
    // The picker gives the path without checking it, so the failure first shows when the
    // multiplexer tries to use it.
    picker.file = picked;
    Tab tab(picker);
    LrzszPeer peer;
    wire(tab, peer);
    startInShell(peer, QStringLiteral("rz"), {QStringLiteral("-q")}, target.path());

    QTRY_VERIFY_WITH_TIMEOUT(!peer.running(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!tab.mux.isActive(), 10000);
    QCOMPARE(picker.fileRequests, 1);
    QCOMPARE(tab.errorLines(), 1);
    QVERIFY2(tab.otherLines().last().contains(QStringLiteral("cannot read")), qPrintable(tab.otherLines().last()));
    // rz must not be left with an empty or partial file, so the failure has to come before it
    // creates one.
    QVERIFY(folderEntries(target.path()).isEmpty());
    QTRY_VERIFY2(tab.output.endsWith("<after"), tab.output.toHex().constData());
}

// Timers and processes need an event loop but no window, so the test runs on a plain
// QCoreApplication.
QTEST_GUILESS_MAIN(TestZmodemMultiplexer)
#include "tst_ZmodemMultiplexer.moc"
