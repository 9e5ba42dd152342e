// Pictures of the monitoring panel as wide as the terminal page opens it, fed a full set
// of figures: the usage chart with its value labels, the bars, the details, the disk ring
// with a long legend and the busiest processes.
//   monitoring_screenshot [out-dir] [light]

#include "../ScreenshotSupport.h"
#include "core/session/TermModel.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/monitoring/CpuInfoWidget.h"
#include "view/desktop/term/logic/TermState.h"

#include <QScrollArea>

using namespace tavrix;

// Fills a TermModel by hand, then builds a CpuInfoWidget on it and saves one PNG. All records are
// set before the panel exists, so the panel has to draw from the model's current values.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    test::ScreenshotRun run(app, argc, argv);
    run.applyPalette(app);

    auto host = std::make_shared<HostModel>();
    host->id = QStringLiteral("h1");
    host->username = QStringLiteral("ops");
    host->ipAddress = QStringLiteral("127.0.0.1");
    auto terminal = std::make_unique<TerminalModel>();
    // The controller takes the raw pointer here because the next statement moves the terminal into
    // the model, after which terminal.get() would return null.
    auto controller = std::make_unique<TerminalController>(terminal.get());
    auto model = std::make_shared<TermModel>(std::move(terminal), host, QStringLiteral("k1"), std::move(controller),
                                             nullptr);
    model->runTimeText.set(QStringLiteral("12 天 3 小时"));
    CpuData cpu;
    cpu.name = QStringLiteral("cpu");
    // The total is the sum of the parts below, 70 + 20 + 3, and the history ends near it.
    cpu.total = 93;
    cpu.user = 70;
    cpu.system = 20;
    cpu.iowait = 3;
    cpu.history = {12, 30, 55, 93, 80, 64, 71, 88, 93, 90};
    model->cpuReport.set(CpuReport{{cpu}});
    // Figures are in KiB: 16 * 1024 * 1024 is 16 GB. Used, free and cache add up to the total, and
    // 11 of 16 is 68.75 %, cut to the 68 that ends the history.
    MemoryModel memory = MemoryModel::zero();
    memory.total = 16 * 1024 * 1024;
    memory.used = 11 * 1024 * 1024;
    memory.free = 2 * 1024 * 1024;
    memory.buffCache = 3 * 1024 * 1024;
    memory.swapTotal = 4 * 1024 * 1024;
    memory.swapUsed = 512 * 1024;
    memory.history = {40, 42, 45, 60, 68, 67, 66, 68, 70, 68};
    model->memoryModel.set(memory);
    // The "/" entry is required, since without a root file system the ring gives way to its empty
    // state. The long last mount point makes the legend elide.
    model->fileSystemData.set(FileSystemData{{
        FileSystemInfo{QStringLiteral("/dev/nvme0n1p2"), QStringLiteral("ext4"), 244'277'768, 58'490'000,
                       QStringLiteral("76%"), QStringLiteral("/")},
        FileSystemInfo{QStringLiteral("/dev/nvme0n1p1"), QStringLiteral("vfat"), 523'248, 517'000,
                       QStringLiteral("2%"), QStringLiteral("/boot/efi")},
        FileSystemInfo{QStringLiteral("/dev/sdb1"), QStringLiteral("ext4"), 3'844'640'000, 1'022'000'000,
                       QStringLiteral("74%"), QStringLiteral("/srv/backups/nightly-snapshots")},
    }});
    TopProcesses top;
    // CPU falls from 93 to 16 in steps of 11. Odd rows carry a memory size and even rows none, so
    // both forms of the memory column appear.
    for (int i = 0; i < 8; ++i)
        top.topProcesses.append(TopProcess{1000 + i * 137, i == 0 ? QStringLiteral("postgres: checkpointer process") : QStringLiteral("worker-%1").arg(i), 93.0 - i * 11, 4.2 + i, i % 2 ? std::optional<qint64>(123456 * (i + 1)) : std::nullopt, {}, {}});
    model->topProcesses.set(top);

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(int(TermState::RightPanelOpenWidth), 800);
    // The window owns the panel and, being declared after the model and the application, is
    // destroyed before them.
    auto *panel = new CpuInfoWidget(model, &window);
    panel->setGeometry(window.rect());
    window.show();
    // Light pictures get their own file name, so both themes can share one output directory.
    const QString suffix = run.light ? QStringLiteral("_light") : QString();
    test::shoot(&window, run.out + QStringLiteral("/monitoring") + suffix + QStringLiteral(".png"), 1200);
    return 0;
}
