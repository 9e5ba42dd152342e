/*
 * Ties one terminal view to the suggestion logic and its dropdown. Text reported by the view's
 * insert callback goes to the logic, which filters and signals back, and those signals present,
 * move or hide the dropdown. Keys and clicks reach the logic through hooks, and a chosen command's
 * remainder returns through the paste function into the tab's terminal. The constructor connects
 * the logic; wire() must follow to hook up the view.
 */
#include "view/desktop/term/command_tips/CommandTips.h"

#include "core/logic/config/ConfigServiceLogic.h"
#include "core/model/shortcut_command/DefaultShortcutCommands.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/command_tips/CommandTipsDropdown.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "view/desktop/term/widgets/TerminalViewHandlers.h"

#include <QEvent>
#include <QKeyEvent>

namespace tavrix {

namespace {

// Apart from the keypad flag on Return, modifiers are ignored, so Ctrl+Up still counts as Up.
// Qt::Key_Enter is not listed and ends as Other.
CommandTipsLogic::Key keyOf(const QKeyEvent &event)
{
    using Key = CommandTipsLogic::Key;
    switch (event.key()) {
    // The keypad's Enter is an ordinary key: it never takes a suggestion.
    case Qt::Key_Return: return event.modifiers().testFlag(Qt::KeypadModifier) ? Key::Other : Key::Enter;
    case Qt::Key_Backspace: return Key::Backspace;
    case Qt::Key_Escape: return Key::Escape;
    case Qt::Key_Space: return Key::Space;
    case Qt::Key_Up: return Key::Up;
    case Qt::Key_Down: return Key::Down;
    default: return Key::Other;
    }
}

// Only a stored boolean false turns the feature off. A missing item, or a value of another type
// such as the text "false", counts as on.
bool tipsOnIn(const ConfigState &state)
{
    const std::shared_ptr<ConfigItem> item = state.stored(ConfigKeys::termCommandTips());
    return !(item && item->value.typeId() == QMetaType::Bool && !item->value.toBool());
}

} // namespace

bool CommandTips::storedTipsOn()
{
    const auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
    return tipsOnIn(*configs->state);
}

CommandTips *CommandTips::attach(TerminalView *view, std::shared_ptr<TermModel> term, Options options)
{
    if (!view)
        return nullptr;
    if (!options.tipsOn) {
        // Kept for the view's life, as the page keeps the settings logic it registered.
        const auto configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        options.tipsOn = [configs] { return tipsOnIn(*configs->state); };
    }
    auto *tips = new CommandTips(view, term, std::move(options));
    tips->wire();
    return tips;
}

// The tab is held weakly, so suggestions do not keep a closed tab alive; the paste function locks
// it on each call and does nothing once it is gone. That function may capture this because the
// logic storing it is a child of this object.
CommandTips::CommandTips(TerminalView *view, std::weak_ptr<TermModel> term, Options options)
    : QObject(view)
    , m_view(view)
    , m_term(std::move(term))
{
    CommandTipsLogic::Environment env;
    env.tipsOn = std::move(options.tipsOn);
    env.paste = [this](const QString &text) {
        const auto term = m_term.lock();
        if (!term || !term->terminal())
            return;
        term->terminal()->paste(text);
        if (m_view)
            m_view->scrollToBottom();
    };
    m_logic = new CommandTipsLogic(defaultShortcutCommands(), std::move(env), this);
    connect(m_logic, &CommandTipsLogic::dropdownShown, this, &CommandTips::present);
    connect(m_logic, &CommandTipsLogic::dropdownHidden, this, [this] {
        if (m_dropdown)
            m_dropdown->hide();
    });
    connect(m_logic, &CommandTipsLogic::selectionMoved, this, [this](int index) {
        if (m_dropdown)
            m_dropdown->select(index);
    });
}

CommandTips::~CommandTips()
{
    // The dropdown's parent is the window, not this object, so it has to be deleted here. If the
    // window went first the QPointer is null, and deleting null does nothing.
    delete m_dropdown.data();
}

void CommandTips::wire()
{
    // The view and its handlers keep the callbacks, so each one checks this pointer before it
    // touches the object.
    const QPointer<CommandTips> self(this);
    m_view->setInsertCallback([self](const QString &text, const QRect &caret, const QRect &globalCaret) {
        if (self)
            self->m_logic->onInsertText(text, caret, globalCaret);
    });
    // A hidden view (another tab shown, the page left) takes its dropdown away.
    m_view->installEventFilter(this);

    if (auto *handlers = m_view->findChild<TerminalViewHandlers *>(QString(), Qt::FindDirectChildrenOnly)) {
        auto &env = handlers->environment();
        // The capture copies the old hook before the assignment replaces it. The old hook sees a
        // key only when suggestions did not consume it, whereas the two click hooks below run the
        // old one every time.
        env.keyHook = [self, previous = env.keyHook](QKeyEvent *event) {
            if (self && self->handleKeyEvent(event))
                return true;
            return previous && previous(event);
        };
        env.primaryTapUp = [self, previous = env.primaryTapUp] {
            if (self)
                self->hideDropdown();
            if (previous)
                previous();
        };
        env.beforeContextMenu = [self, previous = env.beforeContextMenu] {
            if (self)
                self->resetCommand();
            if (previous)
                previous();
        };
        return;
    }
    m_view->setKeyEventHook([self](QKeyEvent *event) { return self && self->handleKeyEvent(event); });
    m_view->setPrimaryTapUpHook([self](const QPoint &) {
        if (self)
            self->hideDropdown();
    });
    m_view->setSecondaryTapDownHook([self](const QPoint &) {
        if (self)
            self->resetCommand();
    });
}

bool CommandTips::handleKeyEvent(QKeyEvent *event)
{
    if (!event || event->type() != QEvent::KeyPress)
        return false;
    return m_logic->handleKey(keyOf(*event));
}

void CommandTips::hideDropdown()
{
    m_logic->hideDropdown();
}

void CommandTips::resetCommand()
{
    m_logic->resetCommand();
}

void CommandTips::present()
{
    if (!m_view)
        return;
    QWidget *window = m_view->window();
    // The offset is in window coordinates, so a dropdown made for another window is useless once
    // the view has moved to a new one; it is made again there.
    if (!m_dropdown || m_dropdown->parentWidget() != window) {
        delete m_dropdown.data();
        m_dropdown = new CommandTipsDropdown(window);
    }
    m_dropdown->present(m_logic->suggestions(), m_logic->dropdownOffset(), m_logic->selectedIndex());
}

bool CommandTips::eventFilter(QObject *watched, QEvent *event)
{
    // Only the dropdown goes; the typed prefix stays. The event itself is passed on.
    if (watched == m_view && event->type() == QEvent::Hide)
        m_logic->hideDropdown();
    return QObject::eventFilter(watched, event);
}

} // namespace tavrix
