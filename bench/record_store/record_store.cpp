// Writes a box of 10,000 host-sized records, reopens it, and prints
// "name value unit" lines: open time, puts per second, parse throughput, and beside it
// the throughput of only reading the file and computing its CRC-32 (the floor no parser
// can beat).
#include "core/storage/FrameCodec.h"
#include "core/storage/RecordStore.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace tavrix;

namespace {

// About the size of a stored host: a dozen short texts and numbers.
struct BenchHost : StoredObject {
    QString id, address, user, password, name, remark, group, encoding, certificate;
    // makeHost() leaves port, type, version and syncStatus at these defaults, so only order varies
    // among the numbers from record to record.
    qint64 port = 22, order = 0, type = 0, version = 1, syncStatus = 0;
    QDateTime lastConnection;
};

// fields() and build() are two halves of one mapping: a number written by the first must be read
// by the second with the same kind (text, integer or dateTime), or a reopened record comes back
// wrong.
struct BenchHostAdapter : RecordAdapter<BenchHost> {
    BenchHostAdapter()
        : RecordAdapter(0)
    {
    }
    StoreFields fields(const BenchHost &h) const override
    {
        // The numbers 0 to 14 identify the fields, not the order of the members in the struct:
        // group is 3 here although it is declared seventh.
        return {{0, StoreValue::text(h.id)}, {1, StoreValue::text(h.address)}, {2, StoreValue::integer(h.port)}, {3, StoreValue::text(h.group)}, {4, StoreValue::text(h.user)}, {5, StoreValue::text(h.password)}, {6, StoreValue::text(h.name)}, {7, StoreValue::text(h.remark)}, {8, StoreValue::dateTime(h.lastConnection)}, {9, StoreValue::integer(h.order)}, {10, StoreValue::integer(h.type)}, {11, StoreValue::text(h.encoding)}, {12, StoreValue::integer(h.syncStatus)}, {13, StoreValue::text(h.certificate)}, {14, StoreValue::integer(h.version)}};
    }
    std::shared_ptr<BenchHost> build(const RecordFields &f) const override
    {
        auto h = std::make_shared<BenchHost>();
        h->id = f.text(0);
        h->address = f.text(1);
        h->port = f.integer(2);
        h->group = f.text(3);
        h->user = f.text(4);
        h->password = f.text(5);
        h->name = f.text(6);
        h->remark = f.text(7);
        h->lastConnection = f.dateTime(8);
        h->order = f.integer(9);
        h->type = f.integer(10);
        h->encoding = f.text(11);
        h->syncStatus = f.integer(12);
        h->certificate = f.text(13);
        h->version = f.integer(14);
        return h;
    }
};

std::shared_ptr<BenchHost> makeHost(int i)
{
    auto h = std::make_shared<BenchHost>();
    // The counter goes in as four hex digits padded with zeros, so 255 gives 00ff. The id doubles
    // as the box key and has to differ for each record, or the count checked after reopening would
    // fall short.
    h->id = QStringLiteral("3f2b8c1e-%1-4a6b-9c0d-5e7f8a9b0c1d").arg(i, 4, 16, QLatin1Char('0'));
    h->address = QStringLiteral("10.%1.%2.%3").arg(i / 65536).arg((i / 256) % 256).arg(i % 256);
    h->user = QStringLiteral("deploy");
    h->password = QStringLiteral("tvx-secret:1:q83vEjRWeJq83vEjRWeJq83vEjRWeJq83vEjRWeJq8=");
    h->name = QStringLiteral("生产服务器 %1").arg(i);
    h->remark = QStringLiteral("web front end, rack %1").arg(i % 40);
    h->group = QStringLiteral("9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");
    h->encoding = QStringLiteral("utf-8");
    h->certificate = QStringLiteral("c0ffee00-1234-4abc-8def-0123456789ab");
    h->order = i;
    h->lastConnection = QDateTime::currentDateTimeUtc();
    return h;
}

void print(const char *name, double value, const char *unit)
{
    std::printf("%s %.2f %s\n", name, value, unit);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    constexpr int Count = 10000;
    QTemporaryDir dir;
    AdapterRegistry registry;
    (void)registry.registerAdapter<BenchHostAdapter>();

    QString path;
    {
        // The block ends the life of the box and the store before the file is measured and opened
        // again below.
        RecordStore store(dir.path(), registry);
        auto box = QCoro::waitFor(store.openBox<BenchHost>(QStringLiteral("hosts"))).value();
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < Count; ++i) {
            auto h = makeHost(i);
            // The key is copied first because h is moved from in the same call, and the order in
            // which arguments are evaluated is not fixed.
            const QString key = h->id;
            // Each put is awaited before the next starts, so the figure is for puts one after
            // another, not for overlapping ones.
            if (!QCoro::waitFor(box.put(key, std::move(h))).ok())
                return 1;
        }
        // The time includes building the records in makeHost(). 10,000 records in 2 s would print
        // 5000.
        print("record_store.puts", Count / (t.nsecsElapsed() / 1e9), "puts/s");
        path = box.base().paths().box;
    }
    const double mb = QFileInfo(path).size() / 1e6;
    print("record_store.file_size", mb, "MB");
    print("record_store.record_size", QFileInfo(path).size() / double(Count), "bytes");

    // The best of a few runs, so a cold first read does not decide the figure.
    double bestOpen = 1e9;
    for (int run = 0; run < 5; ++run) {
        // A new store each run, built before the clock starts: only openBox() is timed.
        RecordStore store(dir.path(), registry);
        QElapsedTimer t;
        t.start();
        auto box = QCoro::waitFor(store.openBox<BenchHost>(QStringLiteral("hosts")));
        const double s = t.nsecsElapsed() / 1e9;
        // A box that opens with another number of records ends the run with an error instead of
        // giving a speed for incomplete work.
        if (!box.ok() || box.value().length() != Count)
            return 2;
        bestOpen = std::min(bestOpen, s);
    }
    print("record_store.open_time", bestOpen * 1000, "ms");
    // Millions of bytes over the best time in seconds: 4 MB opened in 0.02 s prints 200.
    print("record_store.parse_throughput", mb / bestOpen, "MB/s");

    double bestFloor = 1e9;
    for (int run = 0; run < 5; ++run) {
        // The clock starts before the file is opened, so the floor covers opening, reading and
        // checksum together.
        QElapsedTimer t;
        t.start();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return 3;
        const QByteArray data = f.readAll();
        // The volatile store keeps the result in use, so the optimiser cannot drop the checksum
        // from the timed work.
        volatile quint32 crc = FrameCodec::crc32(data.constData(), data.size());
        (void)crc;
        bestFloor = std::min(bestFloor, t.nsecsElapsed() / 1e9);
    }
    print("reference.read_and_crc32_throughput", mb / bestFloor, "MB/s");
    return 0;
}
