// Opens a box in another process while the test holds it: exits 0 when the box opened,
// 3 when another process holds it (the expected answer), 4 on any other error.
#include "TestRecord.h"
#include "core/storage/RecordStore.h"

#include <QCoreApplication>
#include <QCoroTask>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    tavrix::AdapterRegistry registry;
    registerTestAdapter(registry);
    tavrix::RecordStore store(QString::fromLocal8Bit(argv[1]), registry);
    auto box = QCoro::waitFor(store.openBox<TestRecord>(QString::fromLocal8Bit(argv[2])));
    if (box.ok())
        return 0;
    return box.error().kind == tavrix::Error::Kind::Busy ? 3 : 4;
}
