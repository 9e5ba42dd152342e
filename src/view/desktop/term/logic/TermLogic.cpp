/*
 * Opens hosts as terminal tabs and keeps them in the two rows of a shared TermState, from which
 * the rest of the interface learns of changes. createTerm() builds a tab, puts it in its row,
 * makes it current and only then connects it; closing takes it out of the rows before ending its
 * connection. The prompter, the ZMODEM picker and the host saving reach the tabs through one
 * TermEnvironment that is handed to each of them. Coroutines and delayed callbacks work on copies
 * of the shared pointers, or on weak ones, instead of relying on this object. onInit() works only
 * on the instance registered in the service container.
 */
#include "TermLogic.h"
#include "core/sftp/FileWatchLoop.h"

#include "core/logic/LogicBox.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/session/TermLog.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/zmodem/ZmodemFilePicker.h"
#include "platform/common/Clock.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QTimer>
#include <QUuid>
#include <QWidget>

namespace tavrix {

namespace {

// The stored switch of that name, nothing when it is not stored or not a switch.
QCoro::Task<std::optional<bool>> storedSwitch(std::shared_ptr<ConfigServiceLogic> configs, QString name)
{
    const auto item = co_await configs->loadConfig(std::move(name));
    // The type is checked because QVariant would convert other values too: a stored text "no"
    // would turn into true. A failed read counts as not stored, so the callers leave their widths
    // alone.
    if (!item || !item.value() || item.value()->value.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return item.value()->value.toBool();
}

// The file lies in the record store's folder, so there is no path, and an empty string is
// returned, until the store is initialised.
QString knownHostsFile()
{
    RecordStoreHelper &helper = RecordStoreHelper::instance();
    if (!helper.isInitialised())
        return {};
    return QDir(helper.store().folder()).filePath(QStringLiteral("known_hosts"));
}

} // namespace

// Members are built in the order of their declaration, not of this list. The state is declared
// first and the watch loop last, so the loop can take pointers into the state here and is
// destroyed before the other members.
TermLogic::TermLogic()
    : state(std::make_shared<TermState>())
    , hostServiceLogic(ServiceContainer::instance().ensure<HostServiceLogic>())
    , certificateServiceLogic(ServiceContainer::instance().ensure<CertificateServiceLogic>())
    , configServiceLogic(ServiceContainer::instance().ensure<ConfigServiceLogic>())
    , indexState(ServiceContainer::instance().ensure<IndexLogic>()->state)
    , dataWrittenController(std::make_shared<TermOutputBroadcast>())
    , m_environment(std::make_shared<TermEnvironment>())
    , m_watchLoop(std::make_unique<FileWatchLoop>(
          state, FileWatchLoop::Tabs{&state->terms, &state->splitTerms, &state->watchFiles}))
{
    m_environment->certificates = certificateServiceLogic;
    m_environment->forwards = ServiceContainer::instance().ensure<ForwardServiceLogic>();
    // Captures the host service itself and not this object, so the callback stays valid for tabs
    // that outlive the controller.
    m_environment->saveHost = [hosts = hostServiceLogic](const std::shared_ptr<HostModel> &host) {
        finishInBackground("Saving a host", hosts->updateHost(host));
    };
}

// Defined here because the header only forward-declares FileWatchLoop, and the unique_ptr needs
// the complete type to delete it.
TermLogic::~TermLogic() = default;

void TermLogic::startWatching()
{
    m_watchLoop->startWatching();
}

void TermLogic::onInit()
{
    // The container's own instance, held by the task so that the loading may outlive it.
    std::shared_ptr<TermLogic> self = ServiceContainer::instance().find<TermLogic>();
    // The background task needs a shared_ptr to keep this object alive, and the container's is the
    // one to be had. An instance made outside the container differs from the one found, or finds
    // none, and loads nothing.
    if (self.get() != this) {
        qCWarning(lcTerm) << "The terminal controller starts only when it is registered";
        return;
    }
    // The key bindings come after the font family, as the views take both at their start.
    finishInBackground("Loading the key bindings",
                       [](std::shared_ptr<TermLogic> logic) -> QCoro::Task<Result<void>> {
                           co_await logic->loadFontFamilyTerm();
                           co_return co_await logic->createShortcutsModel();
                       }(std::move(self)));
}

QCoro::Task<void> TermLogic::loadFontFamilyTerm()
{
    // Both pointers are copied before the wait, and nothing after it touches a member.
    const auto configs = configServiceLogic;
    const auto termState = state;
    const auto item = co_await configs->loadConfig(ConfigKeys::fontFamilyTerm());
    if (!item || !item.value())
        co_return;
    const QString family = item.value()->value.toString();
    termState->fontFamilyTerm.set(family == QStringLiteral("默认") ? QString() : family);
}

// For the host id "h1" and the user "root" the key reads "<uuid>&&h1_root". The UUID keeps the
// keys apart when the same host is open in several tabs.
QString TermLogic::makeTabKey(const HostModel &host)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral("&&") + host.id + u'_' + host.username;
}

void TermLogic::setPrompter(std::shared_ptr<TermPrompter> prompter)
{
    m_environment->prompter = std::move(prompter);
}

std::shared_ptr<TermPrompter> TermLogic::prompter() const
{
    return m_environment->prompter;
}

void TermLogic::setZmodemPickerFactory(std::function<std::unique_ptr<ZmodemFilePicker>(const QString &)> factory)
{
    m_environment->zmodemPicker = std::move(factory);
}

void TermLogic::setSftpQuestions(std::shared_ptr<SftpQuestions> questions)
{
    m_watchLoop->setQuestions(std::move(questions));
}

void TermLogic::setSftpPanelFactory(SftpPanelFactory factory)
{
    m_sftpPanelFactory = std::move(factory);
}

// The caller takes ownership: the placeholder is made without a parent, and the result is never
// null as long as the factory returns a widget.
QWidget *TermLogic::makeSftpPanel() const
{
    if (m_sftpPanelFactory)
        return m_sftpPanelFactory();
    auto *empty = new QWidget;
    empty->setObjectName(QStringLiteral("noSftpPanel"));
    return empty;
}

QCoro::Task<std::shared_ptr<TermModel>> TermLogic::createTerm(std::shared_ptr<HostModel> host, int group)
{
    if (!host)
        co_return std::shared_ptr<TermModel>();
    // This logic lives for the whole process; the copies keep the coroutine's own view.
    const auto termState = state;
    const auto broadcast = dataWrittenController;
    const QString key = makeTabKey(*host);

    // Changes the caller's host object in place, so everyone who shares it sees the new time
    // before the save has ended.
    host->lastConnection = Clock::now();
    finishInBackground("Recording the connection time", hostServiceLogic->updateHost(host));

    auto terminal = std::make_unique<TerminalModel>(80, 24, TerminalModel::DefaultMaxLines);
    terminal->write(QStringView(u"Connected...\r\n"));
    // The controller holds a plain pointer to the terminal. Moving the unique_ptr into the model
    // below does not move the terminal itself, so the pointer stays valid while the model keeps
    // both.
    auto controller = std::make_unique<TerminalController>(terminal.get());
    // Worked out at each opening and not once in the constructor, as the record store may be
    // initialised later than this controller.
    m_environment->knownHostsPath = knownHostsFile();
    auto model = std::make_shared<TermModel>(std::move(terminal), host, key, std::move(controller), m_environment);
    // Connected before openConnection() runs, so that the first connection change already reaches
    // the row.
    watchTab(model);

    // Only SplitRow selects the split row; every other number opens the tab in the main row.
    const int row = group == SplitRow ? SplitRow : MainRow;
    // The tab goes in before its key becomes current, so whoever reacts to the new key finds the
    // tab in the row.
    termState->row(row).insert(key, model);
    termState->rowCurrentKey(row).set(key);

    // While a split is shown the widths stay as the user left them.
    if (termState->splitTerms.isEmpty())
        co_await applyOpeningWidths();

    // The local model keeps the tab alive through the wait, even when closeTerm() takes it out of
    // its row meanwhile.
    co_await model->openConnection(*broadcast);
    co_return model;
}

QCoro::Task<void> TermLogic::applyOpeningWidths()
{
    const auto termState = state;
    const auto index = indexState;
    const auto configs = configServiceLogic;
    // Each switch acts by itself, and a missing one leaves its width unchanged. Mind the opposite
    // senses: true opens the right panel here, while true closes the left menu below.
    if (const auto open = co_await storedSwitch(configs, ConfigKeys::termAutoOpenPanel()))
        termState->rightPanelWidth.set(*open ? TermState::RightPanelOpenWidth : 0);
    if (const auto close = co_await storedSwitch(configs, ConfigKeys::termAutoCloseMenu()))
        index->leftMenuWidth.set(*close ? IndexState::MenuClosedWidth : IndexState::MenuOpenWidth);
}

void TermLogic::watchTab(const std::shared_ptr<TermModel> &model)
{
    // The row that holds the tab now shows it anew; it may have moved or gone meanwhile.
    std::weak_ptr<TermState> weakState = state;
    // The callback carries the key and a weak state. A shared pointer to the model, stored in the
    // model's own connection, would keep the tab alive for good.
    QObject::connect(model.get(), &TermModel::connectionChanged, model.get(), [weakState, key = model->tabKey] {
        const auto termState = weakState.lock();
        if (!termState)
            return;
        if (termState->terms.contains(key))
            termState->terms.notify();
        else if (termState->splitTerms.contains(key))
            termState->splitTerms.notify();
    });
}

std::shared_ptr<TermModel> TermLogic::findTerm(const QString &key) const
{
    if (auto model = state->terms.value(key))
        return model;
    return state->splitTerms.value(key);
}

void TermLogic::closeTerm(const QString &key)
{
    // This copy keeps the tab alive after both rows have dropped it, so that close() still has an
    // object to work on.
    const std::shared_ptr<TermModel> model = findTerm(key);
    if (!model) {
        qCInfo(lcTerm).noquote() << "Term with key " + key + " not found.";
        return;
    }
    state->terms.remove(key);
    state->splitTerms.remove(key);
    model->close();

    // Runs after the removal, so firstKey() cannot be the closed tab. When the row is now empty,
    // the current key is left as it was.
    if (state->currentKey.value() == key && !state->terms.isEmpty())
        state->currentKey.set(state->terms.firstKey());
    if (state->splitCurrentKey.value() == key && !state->splitTerms.isEmpty())
        state->splitCurrentKey.set(state->splitTerms.firstKey());
}

void TermLogic::closeOtherTerms(const QString &key)
{
    // Works on a copy of the keys because closeTerm() changes the row while the loop runs. A key
    // that is not in the main row spares nothing there.
    QList<QString> others = state->terms.keys();
    others.removeAll(key);
    for (const QString &other : others)
        closeTerm(other);
}

void TermLogic::switchToNextTerm()
{
    const QList<QString> keys = state->terms.keys();
    if (keys.isEmpty()) {
        qCInfo(lcTerm) << "No terms available to switch.";
        return;
    }
    // With three tabs, index 1 goes to 2 and index 2 wraps to 0. A current key that is not in the
    // row gives -1 and also leads to the first tab.
    const qsizetype i = keys.indexOf(state->currentKey.value());
    state->currentKey.set(keys.at(i < 0 || i + 1 >= keys.size() ? 0 : i + 1));
}

void TermLogic::switchToPreviousTerm()
{
    const QList<QString> keys = state->terms.keys();
    if (keys.isEmpty()) {
        qCInfo(lcTerm) << "No terms available to switch.";
        return;
    }
    // With three tabs, index 2 goes to 1 and index 0 wraps to 2. A current key that is not in the
    // row gives -1 and also leads to the last tab.
    const qsizetype i = keys.indexOf(state->currentKey.value());
    state->currentKey.set(keys.at(i <= 0 ? keys.size() - 1 : i - 1));
}

void TermLogic::splitTerm(const QString &key)
{
    const auto model = state->terms.value(key);
    if (!model) {
        qCInfo(lcTerm).noquote() << "Term with key " + key + " not found.";
        return;
    }
    indexState->leftMenuWidth.set(IndexState::MenuClosedWidth);
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its handle, so the new tab is in the split row when this returns, while the connection is
    // still being made.
    createTerm(model->host, SplitRow);
}

void TermLogic::copyTerm(const QString &key)
{
    if (const auto model = state->terms.value(key))
        createTerm(model->host, MainRow);
}

void TermLogic::copyIp(const QString &key)
{
    const auto model = state->terms.value(key);
    if (!model)
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(model->host->ipAddress);
}

void TermLogic::openRight(int index)
{
    const int shown = state->rightPanelIndex.value();
    const double width = state->rightPanelWidth.value();
    // Asking for the view already chosen toggles the panel: the full open width goes to 0, and any
    // other width, 0 included, goes to the full open width.
    if (index == shown) {
        state->rightPanelWidth.set(width == TermState::RightPanelOpenWidth ? 0 : TermState::RightPanelOpenWidth);
        return;
    }
    if (width == 0) {
        state->rightPanelIndex.set(index);
        state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        return;
    }
    // The panel closes first, so the new view slides in rather than replacing the old one.
    state->rightPanelWidth.set(0);
    std::weak_ptr<TermState> weakState = state;
    // m_timers is the timer's context, so a switch still waiting is dropped with the controller.
    // Until it fires, the width is 0 and rightPanelIndex still names the old view.
    QTimer::singleShot(PanelSwitchDelayMs, &m_timers, [weakState, index] {
        if (const auto termState = weakState.lock()) {
            termState->rightPanelIndex.set(index);
            termState->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        }
    });
}

} // namespace tavrix
