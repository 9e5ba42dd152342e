// Feeds arbitrary bytes to the monitoring records' readers as if a server's collector
// script had printed them. Each reader must give its record, its fallback or a failure;
// nothing else (no crash, no read outside the buffer), and what it gives must write back.
#include "core/model/term/MonitoringRecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrix;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return 0;
    const QJsonObject json = document.object();

    if (const Result<CpuReport> cpu = CpuReport::fromJson(json))
        (void)CpuReport::fromJson(cpu.value().toJson());

    MemoryModel memory = MemoryModel::fromJson(json);
    (void)memory.toJson();
    (void)memory.toString();
    (void)MemoryModel::formatSize(memory.total);
    memory.addUsage(int(memory.used.value_or(0) % 101));

    const FileSystemData disks = FileSystemData::fromJson(json);
    (void)disks.getRoot();
    (void)disks.toString();
    (void)FileSystemData::fromJson(disks.toJson());

    // The sample against itself and against an empty one, as the collector meets them.
    NetworkStatModel network = NetworkStatModel::fromJson(json);
    const NetworkStatModel older = network;
    network.updateRates(older, 2.0);
    network.updateRates(NetworkStatModel{}, 1.0);
    (void)NetworkStatModel::fromJson(network.toJson());

    if (const Result<TopProcesses> top = TopProcesses::fromJson(json))
        (void)TopProcesses::fromJson(top.value().toJson());
    return 0;
}
