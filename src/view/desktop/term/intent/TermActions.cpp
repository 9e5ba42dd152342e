#include "TermActions.h"

#include "core/logic/LogicBox.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/session/TermLog.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace tavrix {

namespace {

std::function<void(const QString &)> &aiQuestionSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

QString copyText(const TermModel &tab)
{
    if (const TerminalController *controller = tab.terminalController())
        return controller->copyText();
    return tab.terminal() ? tab.terminal()->bufferText() : QString();
}

QString selectionOr(const TermModel &tab, const QString &fallback)
{
    const TerminalController *controller = tab.terminalController();
    return controller ? controller->selectedTextOr(fallback) : fallback;
}

} // namespace

TermActions::TermActions(TerminalView *view, std::shared_ptr<TermModel> model)
    : QObject(view)
    , m_view(view)
    , m_model(model)
    , m_logic(ServiceContainer::instance().ensure<TermLogic>())
    , m_configs(ServiceContainer::instance().ensure<ConfigServiceLogic>())
{
    setObjectName(QStringLiteral("termActions"));
    const auto &state = m_logic->state;
    connect(&state->shortcutMap, &ObservableBase::changed, this, &TermActions::applyKeyMap);
    // The overlay shows the bindings; a change made in its editor redraws it.
    connect(&state->shortcutModels, &ObservableBase::changed, this,
            [logic = m_logic] { logic->showShortcutOverlayWidget(); });
    applyKeyMap();
}

TermActions *TermActions::install(TerminalView *view, std::shared_ptr<TermModel> model)
{
    if (!view || !model)
        return nullptr;
    for (TermActions *earlier : view->findChildren<TermActions *>(Qt::FindDirectChildrenOnly))
        delete earlier;
    return new TermActions(view, std::move(model));
}

void TermActions::setAiQuestionSink(std::function<void(const QString &)> sink)
{
    aiQuestionSink() = std::move(sink);
}

void TermActions::askAi(const QString &question)
{
    if (const auto &sink = aiQuestionSink())
        sink(question);
    else
        qCInfo(lcTerm).noquote() << "No AI panel for the question:" << question;
}

void TermActions::applyKeyMap()
{
    if (!m_view)
        return;
    QList<TerminalShortcut> shortcuts;
    const QPointer<TermActions> self(this);
    for (const ShortcutKeyEntry &entry : m_logic->state->shortcutMap.value()) {
        shortcuts.append(TerminalShortcut{entry.keys, [self, intent = entry.intent] {
                                              // Copies first: the action may end the view
                                              // and, with it, this function object.
                                              const QPointer<TermActions> actions = self;
                                              const ShortcutIntent what = intent;
                                              if (actions)
                                                  actions->run(what);
                                          }});
    }
    m_view->setShortcuts(std::move(shortcuts));
}

void TermActions::run(const ShortcutIntent &intent)
{
    qCInfo(lcTerm).noquote() << intentClassName(intent) + QStringLiteral("!!!");
    const std::shared_ptr<TermModel> tab = m_model.lock();
    if (!tab)
        return;
    // Held on the stack: closing the tab may delete this object mid-call.
    const std::shared_ptr<TermLogic> logic = m_logic;
    const std::shared_ptr<ConfigServiceLogic> configs = m_configs;

    std::visit(
        [&](const auto &what) {
            using T = std::decay_t<decltype(what)>;
            if constexpr (std::is_same_v<T, OpenHelpIntent>) {
                logic->showShortcutOverlayWidget();
            } else if constexpr (std::is_same_v<T, CopyIntent>) {
                QGuiApplication::clipboard()->setText(copyText(*tab));
            } else if constexpr (std::is_same_v<T, PasteIntent>) {
                QString text = QGuiApplication::clipboard()->text();
                if (text.isEmpty() || !tab->terminal())
                    return;
                text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                tab->terminal()->paste(text);
            } else if constexpr (std::is_same_v<T, AllSelectIntent>) {
                if (TerminalController *controller = tab->terminalController())
                    controller->selectScreen();
            } else if constexpr (std::is_same_v<T, AiIntent>) {
                askAi(selectionOr(*tab, QStringLiteral("你好")));
            } else if constexpr (std::is_same_v<T, CopyTermIntent>) {
                // Always a new tab of the main row, also from the split row.
                logic->createTerm(tab->host, TermLogic::MainRow);
            } else if constexpr (std::is_same_v<T, NextTermIntent>) {
                logic->switchToNextTerm();
            } else if constexpr (std::is_same_v<T, PreviousTermIntent>) {
                logic->switchToPreviousTerm();
            } else if constexpr (std::is_same_v<T, CloseTermIntent>) {
                logic->closeTerm(tab->tabKey);
            } else if constexpr (std::is_same_v<T, FontAddIntent>) {
                finishInBackground("Making the terminal font bigger", changeFontSize(configs, FontSizeStep));
            } else if constexpr (std::is_same_v<T, FontMiniIntent>) {
                finishInBackground("Making the terminal font smaller", changeFontSize(configs, -FontSizeStep));
            }
        },
        intent);
}

QCoro::Task<Result<void>> TermActions::changeFontSize(std::shared_ptr<ConfigServiceLogic> configs, double step)
{
    const QString name = ConfigKeys::termFontSize();
    const Result<std::shared_ptr<ConfigItem>> stored = co_await configs->loadConfig(name);
    if (!stored)
        co_return Result<void>(stored.error());
    if (!stored.value())
        co_return Result<void>();
    // The step applies to the stored value as it stands, then the result is kept in range.
    const std::optional<double> size = ConfigState::readNumber(stored.value()->value);
    if (!size)
        co_return Result<void>();
    const double next = ConfigState::withinRange(name, *size + step);
    const Result<void> updated = co_await configs->updateConfig(name, QVariant(next));
    co_return Result<void>(updated);
}

} // namespace tavrix
