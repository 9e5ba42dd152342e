#include "StartUp.h"

#include "AppLog.h"
#include "MyApp.h"
#include "SingleInstance.h"
#include "StartUpTrace.h"
#include "core/common/util/ErrorLog.h"
#include "core/http/HttpService.h"
#include "core/logic/DeferredLoads.h"
#include "core/model/config_models/ConfigItem.h"
#include "core/model/registry/RecordAdapters.h"
#include "core/old_storage/HostStorage.h"
#include "core/old_storage/OldDataFile.h"
#include "core/common/util/Toast.h"
#include "core/storage/BoxFileScan.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/crypto/SecretText.h"
#include "platform/pinyin/Pinyin.h"
#include "platform/secrets/KeyFileStore.h"
#include "platform/secrets/MasterKey.h"
#include "view/common/AppContext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>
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

int StartUp::handOver()
{
    m_waiting.reset();
    qCDebug(lcApp) << "Tavrix already runs on this data folder and brought its window forward; this start ends";
    return 0;
}

void StartUp::listenForSecondStarts(const QString &dataFolder)
{
    m_instance = std::make_unique<SingleInstance>(dataFolder);
    // Before the window exists there is nothing to raise: it shows and takes the focus by
    // itself a moment later.
    m_instance->listen([this] {
        if (m_app)
            m_app->bringToFront();
    });
}

int StartUp::fail(const QString &what, const Error &error)
{
    m_waiting.reset();
    reportUncaughtError(UncaughtErrorLabel, what + QStringLiteral(": ") + error.message, currentStackTrace());
    m_tell(what);
    return StartUpFailedExitCode;
}

void StartUp::showWaiting()
{
    // A window says what is going on instead of nothing at all.
    const AppTheme &theme = AppContext::theme();
    m_waiting = std::make_unique<QWidget>();
    m_waiting->setObjectName(QStringLiteral("keychainWaiting"));
    m_waiting->setWindowTitle(QStringLiteral("Tavrix"));
    m_waiting->setStyleSheet(theme.styleSheet());
    QPalette palette = m_waiting->palette();
    palette.setColor(QPalette::Window, theme.background);
    palette.setColor(QPalette::WindowText, theme.onBackground);
    m_waiting->setPalette(palette);
    m_waiting->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_waiting.get());
    layout->setContentsMargins(32, 24, 32, 24);
    auto *label = new QLabel(QString::fromUtf8(WaitingForKeychainText));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_waiting->resize(360, 120);
    m_waiting->show();
}

QCoro::Task<Result<void>> StartUp::obtainMasterKey()
{
    // The samples tell the key that opens the stored secrets from one that does not, and
    // keep a new key from being made while secrets are sealed under the old one.
    const QStringList sealed = BoxFileScan::textsStartingWith(RecordStoreHelper::instance().store().folder(),
                                                              QByteArray(crypto::SecretPrefix.latin1()), 16);
    secrets::MasterKey &master = secrets::MasterKey::instance();
    if (m_keychain && m_keyFile) {
        Result<void> got = co_await master.init(*m_keychain, *m_keyFile, sealed);
        co_return got;
    }
    Result<void> got = co_await master.init(sealed);
    co_return got;
}

void StartUp::tellSecretsUnavailable()
{
    const secrets::MasterKey &master = secrets::MasterKey::instance();
    QString text;
    switch (master.trouble()) {
    case secrets::MasterKey::Trouble::None:
        return;
    case secrets::MasterKey::Trouble::NoKeychain:
        text = QString::fromUtf8(KeychainUnavailableText);
        break;
    case secrets::MasterKey::Trouble::KeyLost:
        text = QString::fromUtf8(KeyLostText);
        break;
    case secrets::MasterKey::Trouble::KeyFileRefused:
        text = QString::fromUtf8(KeyFileRefusedText).arg(secrets::KeyFileStore::defaultPath());
        break;
    }
    // Long enough to be read; the host dialog says it again beside each such password.
    showToastFlat(QString::fromUtf8(SecretsUnavailableTitle), text, ToastKind::Warning, 10000);
}

QCoro::Task<int> StartUp::run()
{
    auto &store = RecordStoreHelper::instance();
    store.initStore();
    markStartUp("store found");
    const QString dataFolder = store.store().folder();

    // A Tavrix that already runs on this data folder brings its window forward, and this
    // start ends before it asks the keychain anything.
    {
        auto asking = SingleInstance::askToRaise(dataFolder, std::chrono::milliseconds(0));
        if (co_await std::move(asking))
            co_return handOver();
    }

    // The keychain may hold the start for as long as the user takes to unlock it; only
    // then is the waiting window worth its cost. One that answers at once would make it
    // flash and hold back the main window's first paint.
    QTimer waitingDelay;
    waitingDelay.setSingleShot(true);
    QObject::connect(&waitingDelay, &QTimer::timeout, &waitingDelay, [this] { showWaiting(); });
    waitingDelay.start(WaitingWindowDelayMs);
    // The master key seals every secret in the boxes, so it is there before any is read.
    markStartUp("no other instance");
    auto key = co_await obtainMasterKey();
    waitingDelay.stop();
    markStartUp("master key");
    if (!key) {
        co_return fail(QStringLiteral("无法取得加密密钥"), key.error());
    }
    // The adapters come before the service logics: a logic starts reading its box the
    // moment it is registered, and a box can only be read with its adapter known.
    if (auto registered = registerRecordAdapters(store.adapters()); !registered) {
        co_return fail(QStringLiteral("数据初始化失败"), registered.error());
    }
    // A second Tavrix on the same data folder would find every box locked and run with no
    // data at all. It asks the holder to bring its window forward and ends; only when
    // nobody answers does it say so.
    auto configs = co_await store.openBox<ConfigItem>(QStringLiteral("configs"));
    if (!configs) {
        if (configs.error().kind != Error::Kind::Busy)
            co_return fail(QStringLiteral("无法打开数据文件"), configs.error());
        auto asking = SingleInstance::askToRaise(dataFolder, HolderPatience);
        if (co_await std::move(asking))
            co_return handOver();
        qWarning().noquote() << configs.error().message;
        m_waiting.reset();
        m_tell(QString::fromUtf8(AlreadyRunningText));
        co_return AlreadyRunningExitCode;
    }
    markStartUp("configs opened");
    listenForSecondStarts(dataFolder);
    markStartUp("listening");

    // The service registers the data logics, and each would read its box here, before
    // the window exists: with ten thousand hosts that is most of the start. They read
    // them once the first page is up, behind the first frame.
    DeferredLoads::hold();
    makeHttpService();

    // The previous release's file is only read; the import runs 3,000 ms after it is
    // loaded, once the window is up.
    OldDataFile::instance().load();
    QTimer::singleShot(3000, qApp, [] {
        importOldDataOnce();
        qCDebug(lcApp) << "The previous release's data is being imported";
    });

    markStartUp("old data read");
    m_app = std::make_unique<MyApp>();
    m_app->run();
    markStartUp("window shown");
    m_waiting.reset();
    tellSecretsUnavailable();
    co_await m_app->firstFrameShown();
    markStartUp("first frame shown");
    // The groups read now are sorted by their pinyin.
    Pinyin::needSoon();
    DeferredLoads::release();
    markStartUp("deferred loads run");
    co_return 0;
}

} // namespace tavrix
