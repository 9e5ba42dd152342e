#include "TestRecord.h"
#include "support/TestClock.h"
#include "support/TestSupport.h"
#include "core/storage/FrameCodec.h"
#include "core/storage/RecordStore.h"
#include "core/storage/RecordStoreHelper.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>

using namespace tavrix;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// Value "ab"/5 under the text key "k1", built by hand from the format.
const QByteArray kTextKeyFrame = QByteArray::fromHex("2000000001026b312002000402000000616201010000000000001440195e04da");
// The same value under the integer key 7.
const QByteArray kIntKeyFrame = QByteArray::fromHex("21000000000700000020020004020000006162010100000000000014404e85cf0e");
// Deletes "k1".
const QByteArray kDeleteFrame = QByteArray::fromHex("0c00000001026b317bcb625e");

mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

class TestRecordStore : public QObject {
    Q_OBJECT

private:
    std::optional<QTemporaryDir> m_dir;
    AdapterRegistry m_registry;
    std::unique_ptr<RecordStore> m_store;

    QString boxPath(const QString &name = QStringLiteral("hosts")) const
    {
        return m_dir->filePath(name + QStringLiteral(".box"));
    }

    Box<TestRecord> open(const QString &name = QStringLiteral("hosts"))
    {
        auto box = QCoro::waitFor(m_store->openBox<TestRecord>(name));
        if (!box.ok())
            qWarning() << box.error().message;
        return box.ok() ? box.value() : Box<TestRecord>();
    }

    // Closes every box and starts a new store on the same folder, as a new run would.
    void restart() { m_store = std::make_unique<RecordStore>(m_dir->path(), m_registry); }

    static Result<void> put(Box<TestRecord> &box, const QString &key, const QString &name, qint64 n)
    {
        return QCoro::waitFor(box.put(key, std::make_shared<TestRecord>(name, n)));
    }

    static constexpr qint64 DeviceSize = 64 * 1024;

    static Box<TestRecord> openIn(RecordStore &store, const QString &name = QStringLiteral("hosts"))
    {
        auto box = QCoro::waitFor(store.openBox<TestRecord>(name));
        if (!box.ok())
            qWarning() << box.error().message;
        return box.ok() ? box.value() : Box<TestRecord>();
    }

    qint64 frameSize(const BoxKey &key, const TestRecord &record) const
    {
        QByteArray frame;
        return FrameCodec::appendFrame(frame, key, &record, m_registry) ? frame.size() : -1;
    }

    // A whole frame around a body (everything between length and checksum).
    static QByteArray framed(const QByteArray &body)
    {
        QByteArray frame;
        const quint32 length = static_cast<quint32>(body.size() + 8);
        frame.append(reinterpret_cast<const char *>(&length), 4);
        frame.append(body);
        const quint32 crc = FrameCodec::crc32(frame.constData(), frame.size());
        frame.append(reinterpret_cast<const char *>(&crc), 4);
        return frame;
    }

    // How the store words a full device at the end of its messages.
    static QString noSpaceText() { return QString::fromLocal8Bit(std::strerror(ENOSPC)); }

    QStringList damagedCopies() const
    {
        return QDir(m_dir->path()).entryList({QStringLiteral("*.damaged-*")}, QDir::Files);
    }

    // The program's clock, moved by hand.
    std::optional<TestClock> m_clock;
    static inline QStringList s_warnings;
    static void noteWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtWarningMsg || type == QtCriticalMsg)
            s_warnings.append(message);
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerTestAdapter(m_registry);
    }
    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        m_clock.emplace(QDateTime(QDate(2024, 3, 7), QTime(9, 5)), TestClock::Steady::ByHand, 1000 * 1000);
        s_warnings.clear();
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        restart();
    }

    void cleanup()
    {
        m_store.reset();
        m_dir.reset();
    }

    void writesTheExactBytesOfTheFormat()
    {
        auto box = open();
        QVERIFY(box.isValid());
        QVERIFY(put(box, QStringLiteral("k1"), QStringLiteral("ab"), 5).ok());
        QCOMPARE(readAll(boxPath()).toHex(), kTextKeyFrame.toHex());

        QVERIFY(QCoro::waitFor(box.remove(QStringLiteral("k1"))).ok());
        QCOMPARE(readAll(boxPath()).toHex(), QByteArray(kTextKeyFrame + kDeleteFrame).toHex());
    }

    void readsHandMadeFrames()
    {
        writeAll(boxPath(), QByteArray(kTextKeyFrame + kIntKeyFrame));
        auto box = open();
        QVERIFY(box.isValid());
        QCOMPARE(box.length(), 2);
        // Integer keys come before text keys.
        QVERIFY(box.keys().at(0).isNumber());
        QCOMPARE(box.keys().at(0).number(), 7u);
        QCOMPARE(box.get(7u)->name, QStringLiteral("ab"));
        QCOMPARE(box.get(QStringLiteral("k1"))->number, 5);
        QCOMPARE(*box.get(QStringLiteral("k1"))->key(), BoxKey(QStringLiteral("k1")));
    }

    void emptyFileOpensEmpty()
    {
        writeAll(boxPath(), {});
        auto box = open();
        QVERIFY(box.isValid());
        QVERIFY(box.isEmpty());
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("hosts.lock"))));
    }

    void boxNamesIgnoreCase()
    {
        auto box = open(QStringLiteral("commandGroups"));
        QVERIFY(box.isValid());
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("commandgroups.box"))));
        QVERIFY(m_store->isBoxOpen(QStringLiteral("COMMANDGROUPS")));
        auto again = open(QStringLiteral("CommandGroups"));
        QCOMPARE(&again.base(), &box.base());
    }

    void cutLastFrameAtEveryOffset()
    {
        {
            auto box = open();
            QVERIFY(put(box, QStringLiteral("a"), QStringLiteral("first"), 1).ok());
            QVERIFY(put(box, QStringLiteral("b"), QStringLiteral("second"), 2).ok());
            QVERIFY(put(box, QStringLiteral("c"), QStringLiteral("third"), 3).ok());
        }
        restart();
        const QByteArray whole = readAll(boxPath());
        // The frame of "c" is the last one; find where it starts.
        const qsizetype lastStart = [&] {
            qsizetype offset = 0;
            qsizetype start = 0;
            while (auto len = FrameCodec::checkFrame(whole.constData(), whole.size(), offset)) {
                start = offset;
                offset += *len;
            }
            return start;
        }();
        QVERIFY(lastStart > 0);

        for (qsizetype cut = lastStart + 1; cut < whole.size(); ++cut) {
            restart();
            for (const QString &copy : damagedCopies())
                QFile::remove(m_dir->filePath(copy));
            writeAll(boxPath(), whole.left(cut));
            auto box = open();
            QVERIFY2(box.isValid(), qPrintable(QString::number(cut)));
            QCOMPARE(box.length(), 2);
            QCOMPARE(box.get(QStringLiteral("b"))->name, QStringLiteral("second"));
            QVERIFY(!box.containsKey(QStringLiteral("c")));
            QCOMPARE(QFileInfo(boxPath()).size(), lastStart);
            const QStringList copies = damagedCopies();
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readAll(m_dir->filePath(copies.first())), whole.left(cut));

            QVERIFY(put(box, QStringLiteral("d"), QStringLiteral("fourth"), 4).ok());
            const QByteArray after = readAll(boxPath());
            QCOMPARE(after.left(lastStart), whole.left(lastStart));
            QCOMPARE(FrameCodec::checkFrame(after.constData(), after.size(), lastStart).value_or(0),
                     static_cast<quint32>(after.size() - lastStart));
        }
    }

    void flippedByteDropsThatFrameAndAllLater()
    {
        {
            auto box = open();
            for (int i = 0; i < 5; ++i)
                QVERIFY(put(box, QStringLiteral("key%1").arg(i), QStringLiteral("value %1").arg(i), i).ok());
        }
        restart();
        QByteArray data = readAll(boxPath());
        const qsizetype frame = data.size() / 5;
        QByteArray damaged = data;
        damaged[2 * frame + frame / 2] = static_cast<char>(damaged[2 * frame + frame / 2] ^ 0x01);
        writeAll(boxPath(), damaged);

        auto box = open();
        QVERIFY(box.isValid());
        QCOMPARE(box.length(), 2);
        QVERIFY(box.containsKey(QStringLiteral("key1")));
        QVERIFY(!box.containsKey(QStringLiteral("key2")));
        QVERIFY(!box.containsKey(QStringLiteral("key4")));
        QCOMPARE(QFileInfo(boxPath()).size(), 2 * frame);
        const QStringList copies = damagedCopies();
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readAll(m_dir->filePath(copies.first())), damaged);
    }

    void laterFrameWinsAndDeleteOfAbsentKeyWritesNothing()
    {
        {
            auto box = open();
            QVERIFY(put(box, QStringLiteral("k"), QStringLiteral("old"), 1).ok());
            QVERIFY(put(box, QStringLiteral("k"), QStringLiteral("new"), 2).ok());
            const qint64 size = QFileInfo(boxPath()).size();
            QVERIFY(QCoro::waitFor(box.remove(QStringLiteral("absent"))).ok());
            QCOMPARE(QFileInfo(boxPath()).size(), size);
            QCOMPARE(box.base().supersededFrames(), 1);
        }
        restart();
        auto box = open();
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.get(QStringLiteral("k"))->name, QStringLiteral("new"));
        QCOMPARE(box.base().supersededFrames(), 1);
    }

    void compactionThresholds_data()
    {
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("superseded");
        QTest::addColumn<bool>("compacts");
        QTest::newRow("100 live, 60 superseded") << 100 << 60 << false;
        QTest::newRow("100 live, 61 superseded") << 100 << 61 << true;
        QTest::newRow("10 live, 60 superseded") << 10 << 60 << false;
        QTest::newRow("500 live, 61 superseded") << 500 << 61 << false;
        QTest::newRow("500 live, 75 superseded") << 500 << 75 << false;
        QTest::newRow("500 live, 76 superseded") << 500 << 76 << true;
    }

    void compactionThresholds()
    {
        QFETCH(int, live);
        QFETCH(int, superseded);
        QFETCH(bool, compacts);
        auto box = open();
        std::vector<std::pair<BoxKey, std::shared_ptr<TestRecord>>> records;
        for (int i = 0; i < live; ++i)
            records.emplace_back(QStringLiteral("host-%1").arg(i, 4, 10, QLatin1Char('0')),
                                 std::make_shared<TestRecord>(QStringLiteral("name %1").arg(i), i));
        QVERIFY(QCoro::waitFor(box.putAll(std::move(records))).ok());
        for (int i = 0; i < superseded; ++i) {
            const QString key = QStringLiteral("host-%1").arg(i % live, 4, 10, QLatin1Char('0'));
            auto record = box.get(key);
            record->number += 1000;
            QVERIFY(QCoro::waitFor(record->save()).ok());
        }
        // Compaction runs on the store's writing thread.
        box.base().finishWrites();
        QCOMPARE(box.base().supersededFrames(), compacts ? 0 : superseded);

        const QByteArray data = readAll(boxPath());
        qsizetype frames = 0;
        qsizetype offset = 0;
        while (auto len = FrameCodec::checkFrame(data.constData(), data.size(), offset)) {
            ++frames;
            offset += *len;
        }
        QCOMPARE(offset, data.size());
        QCOMPARE(frames, compacts ? live : live + superseded);
        QVERIFY(!QFile::exists(boxPath() + QLatin1Char('c')));

        // Contents are the same after a reopen, and later writes land behind the live frames.
        QList<std::pair<QString, qint64>> before;
        for (const auto &r : box.values())
            before.append({r->name, r->number});
        restart();
        auto reopened = open();
        QList<std::pair<QString, qint64>> after;
        for (const auto &r : reopened.values())
            after.append({r->name, r->number});
        QCOMPARE(after, before);
        QVERIFY(put(reopened, QStringLiteral("zzz"), QStringLiteral("late"), 1).ok());
        restart();
        QCOMPARE(open().length(), live + 1);
    }

    void deletesCountAsSupersededAndEmptyBoxCompacts()
    {
        auto box = open();
        for (int i = 0; i < 61; ++i)
            QVERIFY(put(box, QStringLiteral("k%1").arg(i), QStringLiteral("v"), i).ok());
        QList<BoxKey> keys = box.keys();
        QVERIFY(QCoro::waitFor(box.removeAll(keys)).ok());
        QVERIFY(box.isEmpty());
        box.base().finishWrites();
        QCOMPARE(box.base().supersededFrames(), 0);
        QCOMPARE(QFileInfo(boxPath()).size(), 0);
    }

    // A put of a megabyte is done, and read back, at once; its frame reaches the file on
    // the writing thread, and the changes that follow it, small ones too, land behind it
    // in the order they were made. Closing the store waits for all of them.
    void longRecordsAreWrittenBehindInOrder()
    {
        auto box = open();
        QVERIFY(put(box, QStringLiteral("a"), QStringLiteral("first"), 0).ok());
        const qint64 sizeBefore = QFileInfo(boxPath()).size();
        {
            // The writing thread is held, so that everything below is queued behind it.
            auto gate = std::make_shared<QSemaphore>();
            const auto letGo = qScopeGuard([gate] { gate->release(); });
            QVERIFY(BoxFile::queue(std::make_shared<BoxFile>(BoxFile::Paths{}), 0, [gate](BoxFile &) {
                        gate->acquire();
                    }).ok());
            const QString longName(BoxBase::WriteBehindBytes, QLatin1Char('x'));
            QVERIFY(put(box, QStringLiteral("a"), longName, 1).ok());
            QCOMPARE(box.get(QStringLiteral("a"))->name, longName);
            QVERIFY(put(box, QStringLiteral("a"), QStringLiteral("short"), 2).ok());
            QVERIFY(put(box, QStringLiteral("b"), QStringLiteral("other"), 3).ok());
            QVERIFY(QCoro::waitFor(box.remove(QStringLiteral("b"))).ok());
            QCOMPARE(box.get(QStringLiteral("a"))->name, QStringLiteral("short"));
            QVERIFY(!box.containsKey(QStringLiteral("b")));
            QCOMPARE(QFileInfo(boxPath()).size(), sizeBefore);
        }

        restart();
        const QByteArray data = readAll(boxPath());
        QList<quint32> lengths;
        qsizetype offset = 0;
        while (const auto length = FrameCodec::checkFrame(data.constData(), data.size(), offset)) {
            lengths.append(*length);
            offset += *length;
        }
        QCOMPARE(offset, data.size());
        QCOMPARE(lengths.size(), 5);
        QVERIFY(lengths[1] > BoxBase::WriteBehindBytes);
        QVERIFY(lengths[2] < 100 && lengths[3] < 100 && lengths[4] < 100);
        auto reopened = open();
        QCOMPARE(reopened.length(), 1);
        QCOMPARE(reopened.get(QStringLiteral("a"))->name, QStringLiteral("short"));
        QCOMPARE(reopened.get(QStringLiteral("a"))->number, 2);
    }

    // Each save of a long record leaves it behind whole: the box compacts once the
    // superseded frames hold more bytes than the live ones and some megabytes, long
    // before sixty of them are there.
    void supersededMegabytesCompactTheBox()
    {
        auto box = open();
        QVERIFY(put(box, QStringLiteral("small"), QStringLiteral("s"), 0).ok());
        const QString longName(BoxBase::WriteBehindBytes, QLatin1Char('x'));
        constexpr int saves = 40;
        for (int i = 0; i < saves; ++i)
            QVERIFY(put(box, QStringLiteral("long"), longName, i).ok());
        box.base().finishWrites();
        const qint64 mib = 1024 * 1024;
        QVERIFY2(QFileInfo(boxPath()).size() < BoxFile::CompactionMinSupersededBytes + 2 * mib,
                 qPrintable(QString::number(QFileInfo(boxPath()).size())));
        QVERIFY(box.base().supersededFrames() < saves - 1);
        restart();
        auto reopened = open();
        QCOMPARE(reopened.length(), 2);
        QCOMPARE(reopened.get(QStringLiteral("long"))->number, saves - 1);
        QCOMPARE(reopened.get(QStringLiteral("long"))->name, longName);
    }

    // Room for a frame queued while an earlier job of the same file is under way is set
    // aside right after what that job appends, not after the room it was given: the
    // second frame goes where the first left off, and the device has room for no more.
    void roomIsSetAsideWhereTheFrameGoes()
    {
        constexpr qint64 mib = 1024 * 1024;
        test::SmallFilesystem device(8 * mib);
        QVERIFY2(device.mount(), qPrintable(device.errorString()));
        auto file = std::make_shared<BoxFile>(
            BoxFile::Paths{device.filePath(QStringLiteral("r.box")), device.filePath(QStringLiteral("r.boxc")), {}});
        QVERIFY(file->open().ok());
        auto appended = std::make_shared<QSemaphore>();
        auto gate = std::make_shared<QSemaphore>();
        const auto letGo = qScopeGuard([gate] { gate->release(); });
        auto secondWrote = std::make_shared<std::atomic<int>>(-1);
        // The first job appends 1 MiB of the 3 MiB set aside for it, then is held.
        QVERIFY(BoxFile::queue(file, 3 * mib, [appended, gate](BoxFile &f) {
                    (void)f.append(QByteArray(mib, 'a'), {});
                    appended->release();
                    gate->acquire();
                }).ok());
        appended->acquire();
        QVERIFY2(device.fill(), qPrintable(device.errorString()));
        QVERIFY2(device.release(mib + 64 * 1024), qPrintable(device.errorString()));
        const auto queued = BoxFile::queue(file, mib, [secondWrote](BoxFile &f) {
            secondWrote->store(f.append(QByteArray(mib, 'b'), {}).ok() ? 1 : 0);
        });
        gate->release();
        BoxFile::waitForQueuedWrites();
        QVERIFY(queued.ok());
        QCOMPARE(secondWrote->load(), 1);
        QCOMPARE(QFileInfo(device.filePath(QStringLiteral("r.box"))).size(), 2 * mib);
        file->close();
        QVERIFY2(device.releaseAll(), qPrintable(device.errorString()));
    }

    // A put of a megabyte that fits the device goes ahead, with little room to spare.
    void aLongPutThatFitsIsNotRefused()
    {
        constexpr qint64 mib = 1024 * 1024;
        test::SmallFilesystem device(8 * mib);
        QVERIFY2(device.mount(), qPrintable(device.errorString()));
        auto store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto box = openIn(*store);
        QVERIFY(box.isValid());
        QVERIFY2(device.fill(), qPrintable(device.errorString()));
        QVERIFY2(device.release(mib + mib / 4), qPrintable(device.errorString()));
        const auto done = put(box, QStringLiteral("a"), QString(mib, QLatin1Char('x')), 1);
        QVERIFY2(done.ok(), qPrintable(done.error().message));
        box = {};
        store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto reopened = openIn(*store);
        QCOMPARE(reopened.get(QStringLiteral("a"))->name.size(), mib);
        reopened = {};
        store.reset();
        QVERIFY2(device.releaseAll(), qPrintable(device.errorString()));
    }

    void missingBoxFileIsRestoredFromCompactionFile()
    {
        writeAll(boxPath() + QLatin1Char('c'), kTextKeyFrame);
        auto box = open();
        QVERIFY(box.isValid());
        QCOMPARE(box.get(QStringLiteral("k1"))->name, QStringLiteral("ab"));
        QVERIFY(!QFile::exists(boxPath() + QLatin1Char('c')));
        QCOMPARE(readAll(boxPath()), kTextKeyFrame);
    }

    void leftoverCompactionFileIsDeletedWhenBoxFileExists()
    {
        writeAll(boxPath(), kTextKeyFrame);
        writeAll(boxPath() + QLatin1Char('c'), kIntKeyFrame);
        auto box = open();
        QCOMPARE(box.length(), 1);
        QVERIFY(!QFile::exists(boxPath() + QLatin1Char('c')));
    }

    void secondProcessIsLockedOut()
    {
        auto box = open();
        QVERIFY(box.isValid());
        const qint64 size = QFileInfo(boxPath()).size();
        // A compaction file of another process's run must not be touched either.
        writeAll(boxPath() + QLatin1Char('c'), kIntKeyFrame);
        QProcess probe;
        probe.start(QStringLiteral(LOCK_PROBE), {m_dir->path(), QStringLiteral("hosts")});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 3);
        QCOMPARE(QFileInfo(boxPath()).size(), size);
        QVERIFY(QFile::exists(boxPath() + QLatin1Char('c')));

        // Once the box is closed, the other process gets it.
        m_store->closeBox(QStringLiteral("hosts"));
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("hosts.lock"))));
        probe.start(QStringLiteral(LOCK_PROBE), {m_dir->path(), QStringLiteral("hosts")});
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
    }

    void undecodableFrameFailsTheOpening_data()
    {
        QTest::addColumn<QByteArray>("body"); // everything between length and checksum
        auto field = [](QByteArray v) { return QByteArray::fromHex("20020004") + v; };
        const QByteArray goodName = QByteArray::fromHex("0200000061620101") + QByteArray::fromHex("0000000000001440");
        QTest::newRow("key kind 2") << QByteArray::fromHex("02026b31") + field(goodName);
        QTest::newRow("unregistered record tag") << QByteArray::fromHex("01026b31") + QByteArray::fromHex("2102000402000000616201010000000000001440");
        QTest::newRow("text not UTF-8") << QByteArray::fromHex("01026b31") + field(QByteArray::fromHex("02000000ff6201010000000000001440"));
        QTest::newRow("key not UTF-8") << QByteArray::fromHex("0102c328") + field(goodName);
        QTest::newRow("value past frame") << QByteArray::fromHex("01026b31") + field(QByteArray::fromHex("ff000000616201010000000000001440"));
        QTest::newRow("non-nullable field null") << QByteArray::fromHex("01026b31") + QByteArray::fromHex("2002000001010000000000001440");
        QTest::newRow("field of another type") << QByteArray::fromHex("01026b31") + QByteArray::fromHex("20020003010101000000000000001440");
        QTest::newRow("field missing") << QByteArray::fromHex("01026b31") + QByteArray::fromHex("200100040200000061 62").replace(' ', "");
    }

    void undecodableFrameFailsTheOpening()
    {
        QFETCH(QByteArray, body);
        const QByteArray file = QByteArray(kTextKeyFrame + framed(body));
        writeAll(boxPath(), file);

        auto box = QCoro::waitFor(m_store->openBox<TestRecord>(QStringLiteral("hosts")));
        QVERIFY(!box.ok());
        QCOMPARE(box.error().kind, Error::Kind::Decode);
        QCOMPARE(readAll(boxPath()), file);
        QVERIFY(!QFile::exists(m_dir->filePath(QStringLiteral("hosts.lock"))));
        QVERIFY(!m_store->isBoxOpen(QStringLiteral("hosts")));
        QVERIFY(damagedCopies().isEmpty());
    }

    // A record body may give its fields in any order, give a number twice (the later one
    // counts) and carry numbers its adapter does not know.
    void fieldsAreReadByNumber_data()
    {
        QTest::addColumn<QByteArray>("fields"); // after the record tag and field count
        QTest::addColumn<int>("count");
        const QByteArray name = QByteArray::fromHex("000402000000") + "ab";
        const QByteArray number = QByteArray::fromHex("01010000000000001440");
        const QByteArray otherName = QByteArray::fromHex("000402000000") + "xy";
        QTest::newRow("in order") << QByteArray(name + number) << 2;
        QTest::newRow("reversed") << QByteArray(number + name) << 2;
        QTest::newRow("number given twice") << QByteArray(otherName + number + name) << 3;
        QTest::newRow("unknown numbers") << QByteArray(QByteArray::fromHex("ff0401000000") + "z" + name + number
                                                       + QByteArray::fromHex("4000"))
                                         << 4;
    }

    void fieldsAreReadByNumber()
    {
        QFETCH(QByteArray, fields);
        QFETCH(int, count);
        const QByteArray body = QByteArray::fromHex("01026b3120") + char(count) + fields;
        writeAll(boxPath(), framed(body));
        auto box = open();
        QVERIFY(box.isValid());
        QCOMPARE(box.length(), 1);
        QCOMPARE(box.get(QStringLiteral("k1"))->name, QStringLiteral("ab"));
        QCOMPARE(box.get(QStringLiteral("k1"))->number, 5);
    }

    void dataFolderRule_data()
    {
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("expected");
        const QString docs = QStringLiteral("/home/u/Documents");
        QTest::newRow("windows C: drive") << QStringLiteral("C:\\Program Files\\App") << true << docs + QStringLiteral("/Tavrix");
        QTest::newRow("windows D: drive") << QStringLiteral("D:\\tools") << true << QStringLiteral("D:\\tools/Tavrix");
        QTest::newRow("windows lower-case c:") << QStringLiteral("c:\\tools") << true << QStringLiteral("c:\\tools/Tavrix");
        QTest::newRow("linux never the launch folder") << QStringLiteral("/usr/bin") << false << docs + QStringLiteral("/Tavrix");
    }

    void dataFolderRule()
    {
        QFETCH(QString, current);
        QFETCH(bool, windows);
        QFETCH(QString, expected);
        QCOMPARE(RecordStoreHelper::dataFolderFor(current, QStringLiteral("/home/u/Documents"), windows), expected);
    }

    void keyOrderIsByUtf16CodeUnits()
    {
        auto box = open(QStringLiteral("configs"));
        const QStringList inserted = {QStringLiteral("is_import_old_data"), QStringLiteral("font_family_term"),
                                      QStringLiteral("theme_model"), QStringLiteral("is_first_run"),
                                      QStringLiteral("font_family"), QStringLiteral("Z"), QStringLiteral("ä"),
                                      QStringLiteral("😀"), QStringLiteral("\uFF21")};
        for (const QString &k : inserted)
            QVERIFY(put(box, k, k, 0).ok());
        QStringList order;
        for (const auto &r : box.values())
            order.append(r->name);
        // U+1F600 is a surrogate pair (D83D ...), which sorts before U+FF21.
        const QStringList expected = {QStringLiteral("Z"),
                                      QStringLiteral("font_family"),
                                      QStringLiteral("font_family_term"),
                                      QStringLiteral("is_first_run"),
                                      QStringLiteral("is_import_old_data"),
                                      QStringLiteral("theme_model"),
                                      QStringLiteral("ä"),
                                      QStringLiteral("😀"),
                                      QStringLiteral("\uFF21")};
        QCOMPARE(order, expected);
        restart();
        order.clear();
        for (const auto &r : open(QStringLiteral("configs")).values())
            order.append(r->name);
        QCOMPARE(order, expected);
    }

    void textKeyLimit()
    {
        auto box = open();
        const QString longest(85, QChar(0x4F60)); // 85 × 3 bytes = 255
        QVERIFY(put(box, longest, QStringLiteral("x"), 1).ok());
        const qint64 size = QFileInfo(boxPath()).size();
        const QString over = longest + QLatin1Char('a');
        const auto tooLong = put(box, over, QStringLiteral("y"), 2);
        QVERIFY(!tooLong.ok());
        QCOMPARE(QFileInfo(boxPath()).size(), size);
        QVERIFY(!box.containsKey(over));
        restart();
        QCOMPARE(open().get(longest)->name, QStringLiteral("x"));
    }

    void storedRecordsKnowTheirBoxAndKey()
    {
        auto box = open();
        auto other = open(QStringLiteral("groups"));
        auto record = std::make_shared<TestRecord>(QStringLiteral("r"), 1);
        QVERIFY(!QCoro::waitFor(record->save()).ok()); // never stored
        QVERIFY(QCoro::waitFor(box.put(QStringLiteral("a"), record)).ok());
        QVERIFY(!QCoro::waitFor(box.put(QStringLiteral("b"), record)).ok());
        QVERIFY(!QCoro::waitFor(other.put(QStringLiteral("a"), record)).ok());
        QVERIFY(!box.containsKey(QStringLiteral("b")));
        QVERIFY(other.isEmpty());

        // Readers share the stored object; a change reaches the file on save.
        box.get(QStringLiteral("a"))->name = QStringLiteral("changed");
        QCOMPARE(record->name, QStringLiteral("changed"));
        QVERIFY(QCoro::waitFor(record->save()).ok());
        restart();
        QCOMPARE(open().get(QStringLiteral("a"))->name, QStringLiteral("changed"));
    }

    void openingWithAnotherTypeOrNoAdapterFails()
    {
        struct Unregistered : StoredObject {};
        QVERIFY(open().isValid());
        auto wrong = QCoro::waitFor(m_store->openBox<Unregistered>(QStringLiteral("hosts")));
        QVERIFY(!wrong.ok());
        auto none = QCoro::waitFor(m_store->openBox<Unregistered>(QStringLiteral("other")));
        QVERIFY(!none.ok());
    }

    void adapterRegistryRules()
    {
        AdapterRegistry registry;
        QVERIFY(registry.registerAdapter<TestRecordAdapter>().ok());
        QVERIFY(!registry.registerAdapter<TestRecordAdapter>().ok());
        struct Far : StoredObject {};
        struct FarAdapter : RecordAdapter<Far> {
            FarAdapter()
                : RecordAdapter(224)
            {
            }
            StoreFields fields(const Far &) const override { return {}; }
            std::shared_ptr<Far> build(const RecordFields &) const override { return std::make_shared<Far>(); }
        };
        QVERIFY(!registry.registerAdapter<FarAdapter>().ok());
    }

    // Under the usual umask every file the store writes is its owner's alone, and so is a
    // data folder it makes.
    void filesAreOwnerOnlyWhateverTheUmask()
    {
        const mode_t previous = ::umask(022);
        const QString folder = m_dir->filePath(QStringLiteral("made/Tavrix"));
        RecordStore store(folder, m_registry);
        auto box = openIn(store);
        QVERIFY(box.isValid());
        const QString path = box.base().paths().box;
        QVERIFY(put(box, QStringLiteral("k"), QStringLiteral("v"), 0).ok());
        QCOMPARE(modeOf(path), mode_t(0600));
        // After a compaction the box file is the compaction file renamed.
        for (int i = 1; i <= BoxBase::CompactionMinSuperseded + 1; ++i)
            QVERIFY(put(box, QStringLiteral("k"), QStringLiteral("v"), i).ok());
        box.base().finishWrites();
        QCOMPARE(box.base().supersededFrames(), 0);
        ::umask(previous);
        QCOMPARE(modeOf(m_dir->filePath(QStringLiteral("made"))), mode_t(0700));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(path), mode_t(0600));
        QCOMPARE(modeOf(box.base().paths().lock), mode_t(0600));
    }

    // A data folder and files an earlier version left open to others are narrowed when the
    // store starts; a damaged box's copy is owner-only too.
    void widerDataFolderIsNarrowedAtStart()
    {
        const QString folder = m_dir->filePath(QStringLiteral("Tavrix"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        const QString path = QDir(folder).filePath(QStringLiteral("hosts.box"));
        const QString log = QDir(folder).filePath(QStringLiteral("error_logs.log"));
        writeAll(path, kTextKeyFrame + QByteArray::fromHex("ff00ff00"));
        writeAll(log, "old\n");
        writeAll(QDir(folder).filePath(QStringLiteral("hosts.lock")), {});
        for (const QString &file : QDir(folder).entryList(QDir::Files))
            QVERIFY(::chmod(QFile::encodeName(QDir(folder).filePath(file)).constData(), 0644) == 0);

        RecordStoreHelper::instance().initStore(folder);
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(log), mode_t(0600));
        QCOMPARE(modeOf(path), mode_t(0600));
        QTest::ignoreMessage(QtWarningMsg, "Recovering corrupted box.");
        RecordStore store(folder, m_registry);
        auto box = openIn(store);
        QVERIFY(box.isValid());
        const QStringList copies = QDir(folder).entryList({QStringLiteral("hosts.box.damaged-*")}, QDir::Files);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(modeOf(QDir(folder).filePath(copies.first())), mode_t(0600));
        QCOMPARE(modeOf(QDir(folder).filePath(QStringLiteral("hosts.lock"))), mode_t(0600));
    }

    // A closed box takes no writes and keeps what it holds in memory and on disk.
    void closedBoxRefusesWrites()
    {
        auto box = open();
        QVERIFY(put(box, QStringLiteral("a"), QStringLiteral("kept"), 1).ok());
        const QByteArray before = readAll(boxPath());
        box.base().close();
        QVERIFY(!put(box, QStringLiteral("a"), QStringLiteral("lost"), 2).ok());
        QCOMPARE(box.get(QStringLiteral("a"))->name, QStringLiteral("kept"));
        QCOMPARE(readAll(boxPath()), before);
    }

    // The box file ends `room` bytes short of a block when the device runs full: the
    // next frame either gets nowhere or gets partly written; either way the write is
    // reported, and the file and the records are as they were before it.
    void fullDeviceLeavesTheBoxAsItWas_data()
    {
        QTest::addColumn<int>("room");
        QTest::addColumn<int>("lostChars");
        QTest::newRow("nothing of the frame fits") << 0 << 1000;
        QTest::newRow("part of the frame fits") << 100 << 1000;
        // Written on the writing thread, but refused before the put is done.
        QTest::newRow("a frame of megabytes") << 0 << int(2 * BoxBase::WriteBehindBytes);
    }
    void fullDeviceLeavesTheBoxAsItWas()
    {
        QFETCH(int, room);
        QFETCH(int, lostChars);
        test::SmallFilesystem device(DeviceSize);
        QVERIFY2(device.mount(), qPrintable(device.errorString()));
        const qint64 block = device.blockSize();
        auto store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto box = openIn(*store);
        QVERIFY(box.isValid());
        const QString path = box.base().paths().box;

        const qint64 overhead = frameSize(QStringLiteral("a"), TestRecord({}, 1));
        const QString kept(block - overhead - room, QLatin1Char('k'));
        QVERIFY(put(box, QStringLiteral("a"), kept, 1).ok());
        QCOMPARE(QFileInfo(path).size(), block - room);
        QVERIFY2(device.fill(), qPrintable(device.errorString()));

        const QByteArray before = readAll(path);
        auto lostRecord = std::make_shared<TestRecord>(QString(room + lostChars, QLatin1Char('l')), 2);
        const auto lost = QCoro::waitFor(box.put(QStringLiteral("a"), lostRecord));
        QVERIFY(!lost.ok());
        QCOMPARE(lost.error().kind, Error::Kind::FileSystem);
        QVERIFY2(lost.error().message.startsWith(QStringLiteral("Could not write to the box file")),
                 qPrintable(lost.error().message));
        QVERIFY2(lost.error().message.endsWith(noSpaceText()), qPrintable(lost.error().message));
        box.base().finishWrites();
        QCOMPARE(readAll(path), before);
        QCOMPARE(box.get(QStringLiteral("a"))->name, kept);
        QVERIFY(!QCoro::waitFor(lostRecord->save()).ok()); // it never became the stored one

        // With room again, the next frame lands right behind the kept one.
        QVERIFY2(device.releaseAll(), qPrintable(device.errorString()));
        QVERIFY(put(box, QStringLiteral("b"), QStringLiteral("later"), 3).ok());
        const QByteArray after = readAll(path);
        QCOMPARE(after.left(before.size()), before);
        QCOMPARE(FrameCodec::checkFrame(after.constData(), after.size(), before.size()).value_or(0),
                 static_cast<quint32>(after.size() - before.size()));
        box = {};
        store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto reopened = openIn(*store);
        QCOMPARE(reopened.length(), 2);
        QCOMPARE(reopened.get(QStringLiteral("a"))->name, kept);
        QCOMPARE(reopened.get(QStringLiteral("b"))->name, QStringLiteral("later"));
    }

    // A compaction that runs out of space part way leaves the box file untouched and no
    // compaction file behind; the write that started it stands. The next one, with room,
    // compacts.
    void fullDeviceDuringCompactionKeepsTheBox()
    {
        test::SmallFilesystem device(DeviceSize);
        QVERIFY2(device.mount(), qPrintable(device.errorString()));
        const qint64 block = device.blockSize();
        auto store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto box = openIn(*store);
        QVERIFY(box.isValid());
        const QString path = box.base().paths().box;
        const QString filler(40, QLatin1Char('x'));
        auto keyOf = [](int i) { return QStringLiteral("host-%1").arg(i, 4, 10, QLatin1Char('0')); };

        constexpr int live = 100;
        std::vector<std::pair<BoxKey, std::shared_ptr<TestRecord>>> records;
        for (int i = 0; i < live; ++i)
            records.emplace_back(keyOf(i), std::make_shared<TestRecord>(filler + QString::number(i), i));
        QVERIFY(QCoro::waitFor(box.putAll(std::move(records))).ok());
        const qint64 liveBytes = QFileInfo(path).size();
        // More than one block of live frames: with one block free the compaction file
        // gets part of them written before the device refuses the rest.
        QVERIFY(liveBytes > block);
        for (int i = 0; i < BoxBase::CompactionMinSuperseded; ++i) {
            auto record = box.get(keyOf(i));
            record->number += 1000;
            QVERIFY(QCoro::waitFor(record->save()).ok());
        }
        QCOMPARE(box.base().supersededFrames(), BoxBase::CompactionMinSuperseded);

        auto last = box.get(keyOf(live - 1));
        last->number = -1;
        const qint64 size = QFileInfo(path).size();
        // The frame that starts the compaction must fit in what the box file's last block
        // has left, so that the one free block is all the compaction's.
        const qint64 roomInLastBlock = (size + block - 1) / block * block - size;
        QVERIFY2(roomInLastBlock >= frameSize(keyOf(live - 1), *last), qPrintable(QString::number(roomInLastBlock)));
        QVERIFY2(device.fill(), qPrintable(device.errorString()));
        QVERIFY2(device.release(block), qPrintable(device.errorString()));
        QVERIFY(device.freeBytes() < liveBytes);

        const QByteArray before = readAll(path);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Could not compact box: cannot write .*")
                                                + QRegularExpression::escape(noSpaceText()) + u'$'));
        QVERIFY(QCoro::waitFor(last->save()).ok());
        box.base().finishWrites();
        QCOMPARE(box.base().supersededFrames(), BoxBase::CompactionMinSuperseded + 1);
        QVERIFY(!QFile::exists(path + QLatin1Char('c')));
        const QByteArray after = readAll(path);
        QCOMPARE(after.left(before.size()), before);
        QCOMPARE(FrameCodec::checkFrame(after.constData(), after.size(), before.size()).value_or(0),
                 static_cast<quint32>(after.size() - before.size()));
        QCOMPARE(box.length(), live);
        QCOMPARE(box.get(keyOf(live - 1))->number, -1);
        QCOMPARE(box.base().failedCompactions(), 1);

        // The device stays full: the writes that follow land, but none of them reads the
        // whole box again for a compaction that cannot be written, and the console is
        // told once. A minute later one more attempt is made, still without a new line.
        QStringList warned;
        {
            const QtMessageHandler previous = qInstallMessageHandler(TestRecordStore::noteWarning);
            for (int i = 0; i < 5; ++i) {
                auto record = box.get(keyOf(live - 2));
                record->number = 2000 + i;
                QVERIFY(QCoro::waitFor(record->save()).ok());
                box.base().finishWrites();
                m_clock->advanceMs(10 * 1000);
            }
            QCOMPARE(box.base().failedCompactions(), 1);
            m_clock->advanceMs(BoxBase::CompactionRetryDelayMs);
            auto record = box.get(keyOf(live - 2));
            record->number = 3000;
            QVERIFY(QCoro::waitFor(record->save()).ok());
            box.base().finishWrites();
            QCOMPARE(box.base().failedCompactions(), 2);
            qInstallMessageHandler(previous);
            warned = s_warnings;
        }
        QVERIFY2(warned.isEmpty(), qPrintable(warned.join(u'\n')));
        QCOMPARE(box.get(keyOf(live - 2))->number, 3000);

        QVERIFY2(device.releaseAll(), qPrintable(device.errorString()));
        m_clock->advanceMs(BoxBase::CompactionRetryDelayMs);
        auto first = box.get(keyOf(0));
        first->number = -2;
        QVERIFY(QCoro::waitFor(first->save()).ok());
        box.base().finishWrites();
        QCOMPARE(box.base().supersededFrames(), 0);
        qint64 compacted = 0;
        for (int i = 0; i < live; ++i)
            compacted += frameSize(keyOf(i), *box.get(keyOf(i)));
        QCOMPARE(QFileInfo(path).size(), compacted);
        QVERIFY(!QFile::exists(path + QLatin1Char('c')));
        box = {};
        store = std::make_unique<RecordStore>(device.path(), m_registry);
        auto reopened = openIn(*store);
        QCOMPARE(reopened.length(), live);
        QCOMPARE(reopened.get(keyOf(0))->number, -2);
        QCOMPARE(reopened.get(keyOf(1))->number, 1001);
        QCOMPARE(reopened.get(keyOf(live - 2))->number, 3000);
        QCOMPARE(reopened.get(keyOf(live - 1))->number, -1);
    }

    // A damaged box is cut only once its copy is safe: with no room for the copy the
    // opening fails and the file stays whole; with room it opens as usual.
    void fullDeviceKeepsADamagedBoxWhole()
    {
        test::SmallFilesystem device(DeviceSize);
        QVERIFY2(device.mount(), qPrintable(device.errorString()));
        const QString path = device.filePath(QStringLiteral("hosts.box"));
        const QByteArray damaged = kTextKeyFrame + QByteArray::fromHex("ff00ff00ff00ff00ff00");
        writeAll(path, damaged);
        QVERIFY2(device.fill(), qPrintable(device.errorString()));
        auto copies = [&] {
            return QDir(device.path()).entryList({QStringLiteral("hosts.box*")}, QDir::Files).filter(QStringLiteral(".damaged-"));
        };

        auto store = std::make_unique<RecordStore>(device.path(), m_registry);
        const auto failed = QCoro::waitFor(store->openBox<TestRecord>(QStringLiteral("hosts")));
        QVERIFY(!failed.ok());
        QCOMPARE(failed.error().kind, Error::Kind::FileSystem);
        QVERIFY2(failed.error().message.startsWith(QStringLiteral("Could not keep a copy of the damaged box")),
                 qPrintable(failed.error().message));
        QVERIFY2(failed.error().message.endsWith(noSpaceText()), qPrintable(failed.error().message));
        QCOMPARE(readAll(path), damaged);
        QVERIFY2(copies().isEmpty(), qPrintable(copies().join(u' ')));
        QVERIFY(!store->isBoxOpen(QStringLiteral("hosts")));
        QVERIFY(!QFile::exists(device.filePath(QStringLiteral("hosts.lock"))));

        QVERIFY2(device.releaseAll(), qPrintable(device.errorString()));
        auto box = openIn(*store);
        QVERIFY(box.isValid());
        QCOMPARE(box.get(QStringLiteral("k1"))->name, QStringLiteral("ab"));
        QCOMPARE(readAll(path), kTextKeyFrame);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(readAll(device.filePath(copies().first())), damaged);
    }
};

QTEST_GUILESS_MAIN(TestRecordStore)
#include "tst_recordstore.moc"
