// Our receiver against lrzsz's sz and our sender against its rz, over pipes.

#include "LrzszPeer.h"

#include "platform/zmodem/ZmodemFileName.h"
#include "platform/zmodem/ZmodemReceiver.h"
#include "platform/zmodem/ZmodemSender.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace tavrix::zmodem;
using namespace tavrix::test;

namespace {

// The name is relative, so one entry serves twice: it writes the file into the source folder and
// then finds the copy to compare in the target folder.
struct NamedFile {
    QString name;
    QByteArray bytes;
};

// Accepts every offered file into a folder.
class Downloads final : public Receiver::Listener {
public:
    // The peer is held by reference and must outlive this object, which is why the tests declare
    // the peer first.
    Downloads(LrzszPeer &peer, QString folder)
        : m_peer(peer)
        , m_folder(std::move(folder))
    {
    }

    // Members are initialised in declaration order, so the receiver gets its listener while
    // m_peer, m_folder and m_file are not yet constructed. A callback made from the receiver's
    // constructor would touch them too early.
    Receiver receiver{*this};
    QStringList names;
    // Empty until sessionEnded() runs; the test polls it to learn that our side of the session is
    // over.
    std::optional<SessionEnd> end;
    int offers = 0;

private:
    void sendToPeer(const QByteArray &bytes) override { m_peer.write(bytes); }
    void fileOffered(const FileInfo &info) override
    {
        ++offers;
        const std::optional<QString> target = targetPathFor(m_folder, info.pathname);
        m_file.setFileName(*target);
        // One QFile is reused for each offer, so fileCompleted() has to close it before the next
        // name is set. When opening fails, QVERIFY returns from this callback only, so the offer
        // is left unaccepted.
        QVERIFY(m_file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        names.append(QFileInfo(*target).fileName());
        // The process's working directory is the folder sz reads from, so the announced length is
        // checked against the real file. A missing length becomes -1, which cannot equal a file
        // size.
        QCOMPARE(info.length.value_or(-1), QFileInfo(m_peer.process.workingDirectory() + u'/' + info.pathname).size());
        // Starting at offset 0 matches the truncation above; a later offset would leave the start
        // of the file missing.
        receiver.accept(0);
    }
    // A short write counts as failure too, as does the -1 that QFile returns on error.
    bool fileData(QByteArrayView bytes) override { return m_file.write(bytes.data(), bytes.size()) == bytes.size(); }
    bool fileCompleted() override
    {
        m_file.close();
        return true;
    }
    void sessionEnded(SessionEnd how) override { end = how; }

    LrzszPeer &m_peer;
    QString m_folder;
    QFile m_file;
};

// Offers the given files from a folder.
class Uploads final : public Sender::Listener {
public:
    Uploads(LrzszPeer &peer, QString folder, QStringList files)
        : m_peer(peer)
        , m_folder(std::move(folder))
        , m_files(std::move(files))
    {
    }

    Sender sender{*this};
    // Holds one start offset per accepted file, in order of acceptance; nonzero means the peer
    // already holds the beginning.
    QList<quint32> acceptedAt;
    // Sum of the sizes reported through fileDataSent(). The tests expect it to match the file
    // sizes even when rz forces repeats, so data sent again must not be reported again.
    qint64 fresh = 0;
    int completed = 0;
    std::optional<SessionEnd> end;

private:
    void sendToPeer(const QByteArray &bytes) override { m_peer.write(bytes); }
    void filesRequested() override
    {
        std::vector<Sender::File> offer;
        for (const QString &name : std::as_const(m_files)) {
            auto file = std::make_unique<QFile>(m_folder + u'/' + name);
            QVERIFY(file->open(QIODevice::ReadOnly));
            FileInfo info;
            info.pathname = name;
            info.length = file->size();
            info.mode = QStringLiteral("100644");
            // The count includes the file being described, because offer grows only after this
            // line: four files announce 4, 3, 2 and 1.
            info.filesRemaining = m_files.size() - qsizetype(offer.size());
            // The open file moves into the offer, and the whole offer then moves to the sender, so
            // nothing here may use the file afterwards.
            offer.push_back(Sender::File{info, std::move(file)});
        }
        sender.offerFiles(std::move(offer));
    }
    void fileAccepted(int, quint32 offset) override { acceptedAt.append(offset); }
    void fileSkipped(int) override {}
    void fileDataSent(QByteArrayView bytes) override { fresh += bytes.size(); }
    void fileCompleted(int) override { ++completed; }
    void fileReadFailed(int, const QString &) override {}
    void sessionEnded(SessionEnd how) override { end = how; }

    LrzszPeer &m_peer;
    QString m_folder;
    QStringList m_files;
};

// Any unrecognised name falls through to the four-file set, so a mistyped row runs that sample
// instead of failing. That set puts an empty file between two larger ones, which exercises moving
// on from a file without data.
QList<NamedFile> sampleFiles(const QString &which)
{
    if (which == u"0 B")
        return {{QStringLiteral("empty.bin"), QByteArray()}};
    if (which == u"1 B")
        return {{QStringLiteral("one.bin"), QByteArray("z")}};
    if (which == u"1 MiB")
        return {{QStringLiteral("mib.bin"), randomBytes(1024 * 1024, 11)}};
    if (which == u"300 KiB")
        return {{QStringLiteral("random.bin"), randomBytes(300000, 77)}};
    if (which == u"awkward")
        return {{QStringLiteral("awkward.bin"), awkwardBytes(200 * 1024)}};
    // several
    return {{QStringLiteral("first.bin"), randomBytes(1024 * 1024, 12)},
            {QStringLiteral("empty.bin"), QByteArray()},
            {QStringLiteral("awkward.bin"), awkwardBytes(70000)},
            {QStringLiteral("last.txt"), QByteArray("the end\n")}};
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once for each
// row, so column names and types there must match the QFETCH calls.
class TestZmodemLrzsz : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void receiveFromSz_data();
    void receiveFromSz();
    void sendToRz_data();
    void sendToRz();
    void sendToRzResuming();
};

void TestZmodemLrzsz::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so a machine lacking
    // either program reports a failure, not a pass.
    if (lrzszProgram(QStringLiteral("sz")).isEmpty() || lrzszProgram(QStringLiteral("rz")).isEmpty())
        QFAIL("lrzsz (sz, rz) is not installed");
}

void TestZmodemLrzsz::receiveFromSz_data()
{
    QTest::addColumn<QString>("files");
    QTest::addColumn<QStringList>("options");
    // Positions in the stream coming from sz, not in a file: framing and escaped bytes count too.
    QTest::addColumn<QList<qint64>>("damage");
    const QList<qint64> none;
    QTest::newRow("0 B") << "0 B" << QStringList{} << none;
    QTest::newRow("1 B") << "1 B" << QStringList{} << none;
    QTest::newRow("1 MiB") << "1 MiB" << QStringList{} << none;
    QTest::newRow("several") << "several" << QStringList{} << none;
    QTest::newRow("awkward bytes") << "awkward" << QStringList{} << none;
    QTest::newRow("-e") << "several" << QStringList{"-e"} << none;
    QTest::newRow("-8") << "several" << QStringList{"-8"} << none;
    QTest::newRow("-w 4096") << "several" << QStringList{"-w", "4096"} << none;
    QTest::newRow("16-bit CRC") << "several" << QStringList{"-o"} << none;
    QTest::newRow("-e -8 -w 4096") << "awkward" << QStringList{"-e", "-8", "-w", "4096"} << none;
    QTest::newRow("damaged data") << "1 MiB" << QStringList{} << QList<qint64>{30000, 300000, 700000};
    QTest::newRow("damaged data, -8") << "several" << QStringList{"-8"} << QList<qint64>{50000, 600000};
    QTest::newRow("damaged data, -w 4096") << "1 MiB" << QStringList{"-w", "4096"}
                                           << QList<qint64>{100000, 500000};
    QTest::newRow("damaged data, 16-bit CRC") << "1 MiB" << QStringList{"-o"} << QList<qint64>{90000};
    // sz prints "rz\r" and a hex ZRQINIT (24 bytes), then the ZFILE frame.
    QTest::newRow("damaged file header") << "1 B" << QStringList{} << QList<qint64>{28};
    QTest::newRow("damaged file information") << "1 B" << QStringList{} << QList<qint64>{40};
}

void TestZmodemLrzsz::receiveFromSz()
{
    QFETCH(QString, files);
    QFETCH(QStringList, options);
    QFETCH(QList<qint64>, damage);

    QTemporaryDir source;
    QTemporaryDir target;
    const QList<NamedFile> sample = sampleFiles(files);
    QStringList arguments = options;
    arguments << QStringLiteral("-q");
    for (const NamedFile &f : sample) {
        QVERIFY(writeFile(source.filePath(f.name), f.bytes));
        arguments << f.name;
    }

    LrzszPeer peer;
    peer.damageAt = damage;
    Downloads downloads(peer, target.path());
    // Until the session is done the receiver must consume every byte it is given. Once done it may
    // leave some over, so the check then compares used with itself and passes.
    peer.onOutput = [&](const QByteArray &bytes) {
        const qsizetype used = downloads.receiver.feed(bytes);
        QCOMPARE(used, downloads.receiver.isDone() ? used : bytes.size());
    };
    // The receiver's timeouts are driven from here: silence from sz is what prompts it to recover
    // after damage.
    peer.onQuiet = [&] { downloads.receiver.timeout(); };
    peer.start(QStringLiteral("sz"), arguments, source.path());

    // Both conditions are needed: our session can end while sz is still exiting, and
    // finishedWell() below judges the finished process.
    QTRY_VERIFY2_WITH_TIMEOUT(downloads.end.has_value() && !peer.running(), peer.errors().constData(), 30000);
    QCOMPARE(*downloads.end, SessionEnd::Completed);
    QVERIFY2(peer.finishedWell(), peer.errors().constData());
    // Names are appended per offer, so a file offered twice after a damaged header would show up
    // here.
    QCOMPARE(downloads.names.size(), sample.size());
    for (const NamedFile &f : sample) {
        const QByteArray got = readFile(target.filePath(f.name));
        QVERIFY2(got == f.bytes, qPrintable(QStringLiteral("%1: %2 bytes, expected %3")
                                                .arg(f.name)
                                                .arg(got.size())
                                                .arg(f.bytes.size())));
    }
}

void TestZmodemLrzsz::sendToRz_data()
{
    QTest::addColumn<QString>("files");
    QTest::addColumn<QStringList>("options");
    QTest::newRow("0 B") << "0 B" << QStringList{};
    QTest::newRow("1 B") << "1 B" << QStringList{};
    QTest::newRow("1 MiB") << "1 MiB" << QStringList{};
    QTest::newRow("several") << "several" << QStringList{};
    QTest::newRow("awkward bytes") << "awkward" << QStringList{};
    QTest::newRow("rz -e") << "several" << QStringList{"-e"};
    // Here rz itself simulates the errors, about ten over 1 MiB at this spacing, so no damage
    // column is needed. The -vvv output goes to the log in sendToRz().
    QTest::newRow("rz errors every 100000 bytes") << "1 MiB" << QStringList{"--errors", "100000", "-vvv"};
    QTest::newRow("rz -e with errors") << "awkward" << QStringList{"-e", "--errors", "30000", "-vvv"};
    QTest::newRow("rz -e with errors, random bytes") << "300 KiB" << QStringList{"-e", "--errors", "50000", "-vvv"};
}

void TestZmodemLrzsz::sendToRz()
{
    QFETCH(QString, files);
    QFETCH(QStringList, options);

    QTemporaryDir source;
    QTemporaryDir target;
    const QList<NamedFile> sample = sampleFiles(files);
    QStringList names;
    for (const NamedFile &f : sample) {
        QVERIFY(writeFile(source.filePath(f.name), f.bytes));
        names << f.name;
    }

    LrzszPeer peer;
    Uploads uploads(peer, source.path(), names);
    peer.onOutput = [&](const QByteArray &bytes) { uploads.sender.feed(bytes); };
    peer.onQuiet = [&] { uploads.sender.timeout(); };
    peer.start(QStringLiteral("rz"), options, target.path());

    QTRY_VERIFY2_WITH_TIMEOUT(uploads.end.has_value() && !peer.running(), peer.errors().constData(), 30000);
    // Carriage returns would make the messages overwrite each other on a terminal, so they become
    // line breaks.
    qDebug().noquote() << QString::fromLatin1(peer.errors()).replace(u'\r', u'\n');
    QVERIFY2(*uploads.end == SessionEnd::Completed, peer.errors().constData());
    QVERIFY2(peer.finishedWell(), peer.errors().constData());
    QCOMPARE(uploads.completed, sample.size());
    qint64 total = 0;
    for (const NamedFile &f : sample) {
        total += f.bytes.size();
        const QByteArray got = readFile(target.filePath(f.name));
        QVERIFY2(got == f.bytes, qPrintable(QStringLiteral("%1: %2 bytes, expected %3")
                                                .arg(f.name)
                                                .arg(got.size())
                                                .arg(f.bytes.size())));
    }
    // Holds for the rows with errors as well: however much is repeated, 1 MiB must count as
    // 1048576.
    QCOMPARE(uploads.fresh, total);
}

void TestZmodemLrzsz::sendToRzResuming()
{
    QTemporaryDir source;
    QTemporaryDir target;
    const QByteArray whole = randomBytes(1024 * 1024 + 333, 21);
    const qint64 partial = 400000;
    QVERIFY(writeFile(source.filePath(QStringLiteral("big.bin")), whole));
    // The partial file has to be a true prefix of the source, since rz keeps it and only adds what
    // follows.
    QVERIFY(writeFile(target.filePath(QStringLiteral("big.bin")), whole.left(partial)));

    LrzszPeer peer;
    Uploads uploads(peer, source.path(), {QStringLiteral("big.bin")});
    peer.onOutput = [&](const QByteArray &bytes) { uploads.sender.feed(bytes); };
    peer.onQuiet = [&] { uploads.sender.timeout(); };
    peer.start(QStringLiteral("rz"), {QStringLiteral("-r"), QStringLiteral("-q")}, target.path());

    QTRY_VERIFY2_WITH_TIMEOUT(uploads.end.has_value() && !peer.running(), peer.errors().constData(), 30000);
    QCOMPARE(*uploads.end, SessionEnd::Completed);
    QVERIFY2(peer.finishedWell(), peer.errors().constData());
    // rz resumes at a block boundary at or below what it holds.
    QCOMPARE(uploads.acceptedAt.size(), 1);
    const qint64 offset = uploads.acceptedAt[0];
    // Accepts 395905 to 400000. With 1024-byte blocks, for example, the boundary would be 390 *
    // 1024 = 399360.
    QVERIFY2(offset > partial - 4096 && offset <= partial, qPrintable(QString::number(offset)));
    // Only the tail may be sent: from 399360, that is 1048909 - 399360 = 649549 bytes.
    QCOMPARE(uploads.fresh, whole.size() - offset);
    QVERIFY(readFile(target.filePath(QStringLiteral("big.bin"))) == whole);
}

QTEST_GUILESS_MAIN(TestZmodemLrzsz)
#include "tst_ZmodemLrzsz.moc"
