#include "StartUp.h"

#include "MyApp.h"
#include "core/common/util/ErrorLog.h"
#include "core/http/HttpService.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/old_storage/HostStorage.h"
#include "core/old_storage/OldDataFile.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/secrets/MasterKey.h"
#include "view/common/AppContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace tavrix {

StartUp::StartUp()
    : m_tell([](const QString &text) {
        const std::unique_ptr<QMessageBox> box = messageBox(text);
        box->exec();
    })
{
}

std::unique_ptr<QMessageBox> StartUp::messageBox(const QString &text)
{
    // Start-up ends before the window applies the stored theme (the store may be the very
    // thing that failed), so the box carries the theme in force itself.
    const AppTheme &theme = AppContext::theme();
    auto box = std::make_unique<QMessageBox>();
    box->setWindowTitle(QStringLiteral("Tavrix"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.onBackground);
    palette.setColor(QPalette::Button, theme.surface);
    palette.setColor(QPalette::ButtonText, theme.onSurface);
    box->setPalette(palette);
    box->setStyleSheet(theme.styleSheet());
    QPushButton *ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box->setDefaultButton(ok);
    return box;
}

StartUp::~StartUp() = default;

int StartUp::fail(const QString &what, const Error &error)
{
    reportUncaughtError(UncaughtErrorLabel, what + QStringLiteral(": ") + error.message, currentStackTrace());
    m_tell(what);
    return StartUpFailedExitCode;
}

QCoro::Task<int> StartUp::run()
{
    // The master key seals every secret in the boxes, so it is there before any is read.
    auto key = co_await secrets::MasterKey::instance().init();
    if (!key) {
        co_return fail(QStringLiteral("无法取得加密密钥"), key.error());
    }

    auto &store = RecordStoreHelper::instance();
    store.initStore();
    // The adapters come before the service logics: a logic starts reading its box the
    // moment it is registered, and a box can only be read with its adapter known.
    if (auto registered = registerRecordAdapters(store.adapters()); !registered) {
        co_return fail(QStringLiteral("数据初始化失败"), registered.error());
    }
    // A second Tavrix on the same data folder would find every box locked and run with no
    // data at all; it says so and ends instead.
    auto configs = co_await store.openBox<ConfigItem>(QStringLiteral("configs"));
    if (!configs) {
        if (configs.error().kind != Error::Kind::Busy)
            co_return fail(QStringLiteral("无法打开数据文件"), configs.error());
        qWarning().noquote() << configs.error().message;
        m_tell(QString::fromUtf8(AlreadyRunningText));
        co_return AlreadyRunningExitCode;
    }

    makeHttpService();

    // The previous release's file is only read; the import runs 3,000 ms after it is
    // loaded, once the window is up.
    OldDataFile::instance().load();
    QTimer::singleShot(3000, qApp, [] { importOldDataOnce(); });

    m_app = std::make_unique<MyApp>();
    m_app->run();
    co_return 0;
}

} // namespace tavrix
