/*
 * Ties a terminal view to its page by installing callbacks on the view and answering them through
 * an environment of optional functions. A key press may start a directory check that finishes
 * later, while the key itself continues at once to the environment's own hook. Mouse selections
 * may go to the clipboard, and a right click ends either in a paste or in a menu whose entries
 * lead back to the same public actions. Optional environment functions are tested before they are
 * called, so a missing one turns its feature off or selects a default.
 */
#include "view/desktop/term/widgets/TerminalViewHandlers.h"

#include "platform/common/CoroutineLog.h"
#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "view/common/FocusReturn.h"
#include "view/desktop/term/widgets/CdRule.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>

#include <exception>

Q_LOGGING_CATEGORY(lcTermView, "tavrix.termview")

namespace tavrix {

namespace {

// The hook also sees key releases, so without the type test one Enter would start two directory
// checks. Other modifiers do not matter: Shift+Enter counts too.
bool isMainEnter(const QKeyEvent &event)
{
    // The keypad's Enter is an ordinary key here.
    return event.type() == QEvent::KeyPress && event.key() == Qt::Key_Return
        && !event.modifiers().testFlag(Qt::KeypadModifier);
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

} // namespace

// The hooks capture this object directly, so it must live as long as the view can call them;
// making the view its parent ties the two lifetimes together.
TerminalViewHandlers::TerminalViewHandlers(TerminalView *view, Environment environment)
    : QObject(view)
    , m_view(view)
    , m_env(std::move(environment))
{
    view->setKeyEventHook([this](QKeyEvent *event) { return onKey(event); });
    view->setSelectedTextCallback([this](const QString &text) { onSelectedText(text); });
    view->setSecondaryTapDownHook([this](const QPoint &pos) { onSecondaryTapDown(pos); });
    view->setPrimaryTapUpHook([this](const QPoint &) {
        if (m_env.primaryTapUp)
            m_env.primaryTapUp();
    });
}

bool TerminalViewHandlers::onKey(QKeyEvent *event)
{
    // The line is read before the key travels on, while the command still stands in the buffer.
    if (isMainEnter(*event) && m_view && m_view->model())
        processCommand(CdRule::lastCommandLine(*m_view->model())); // not awaited: the Enter goes on
    return m_env.keyHook && m_env.keyHook(event);
}

// Takes the line by value because the coroutine can outlive the caller's string. It runs inside
// the key event up to the first real wait, so the current path is the one at the time of Enter.
QCoro::Task<> TerminalViewHandlers::processCommand(QString line)
{
    const std::optional<QString> argument = CdRule::argument(line);
    if (!argument || !m_env.currentPath || !m_env.pathExists)
        co_return;
    const QString home = m_env.homeDirectory ? m_env.homeDirectory() : QString();
    const std::optional<QString> target = CdRule::target(*argument, m_env.currentPath(), home);
    if (!target)
        co_return;
    // This object may be gone by the time the server answers.
    const QPointer<TerminalViewHandlers> self(this);
    // Copied before the wait, so a callback replaced through environment() meanwhile does not
    // affect this command.
    const auto setCurrentPath = m_env.setCurrentPath;
    bool exists = false;
    try {
        exists = co_await m_env.pathExists(*target);
    } catch (const std::exception &error) {
        // onKey drops the task, so an exception leaving here would reach nobody; a failed check
        // leaves the path as it was.
        coWarning(lcTermView) << "directory check failed:" << error.what();
        co_return;
    }
    if (self && exists && setCurrentPath)
        setCurrentPath(*target);
}

void TerminalViewHandlers::onSelectedText(const QString &text)
{
    // An empty selection must not wipe what the clipboard holds.
    if (text.isEmpty() || !m_env.selectCopy || !m_env.selectCopy())
        return;
    QGuiApplication::clipboard()->setText(text);
}

QString TerminalViewHandlers::copyText() const
{
    if (!m_view || !m_view->model())
        return {};
    if (!m_view->controller())
        return m_view->model()->bufferText();
    return m_view->controller()->copyText();
}

QString TerminalViewHandlers::questionText() const
{
    const QString fallback = QStringLiteral("你好");
    return m_view && m_view->controller() ? m_view->controller()->selectedTextOr(fallback) : fallback;
}

void TerminalViewHandlers::copy()
{
    QGuiApplication::clipboard()->setText(copyText());
}

void TerminalViewHandlers::pasteClipboard()
{
    QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty() || !m_view || !m_view->model())
        return;
    // "a\r\nb" becomes "a\nb", so a Windows line break is not pasted as two; a lone "\r" stays.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    m_view->model()->paste(text);
    m_view->scrollToBottom();
}

void TerminalViewHandlers::selectScreen()
{
    if (m_view && m_view->controller())
        m_view->controller()->selectScreen();
}

void TerminalViewHandlers::ask()
{
    if (m_env.askAi)
        m_env.askAi(questionText());
}

void TerminalViewHandlers::onSecondaryTapDown(const QPoint &windowPosition)
{
    // Runs before the choice below, so it also precedes a direct paste.
    if (m_env.beforeContextMenu)
        m_env.beforeContextMenu();
    if (m_env.rightClickFunc && m_env.rightClickFunc() == 1) {
        pasteClipboard();
        return;
    }
    openMenu(windowPosition);
}

void TerminalViewHandlers::openMenu(const QPoint &windowPosition)
{
    if (!m_view)
        return;
    // Keeps one menu at a time; closing also schedules its deletion, and m_menu clears itself when
    // a menu is destroyed.
    if (m_menu)
        m_menu->close();
    auto *menu = new QMenu(m_view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    menu->setObjectName(QStringLiteral("terminalContextMenu"));
    QColor back = m_env.menuBackground.isValid() ? m_env.menuBackground : m_view->theme().background;
    // Qt stores this as alpha 204 of 255, the number cssColor writes into the style sheet.
    back.setAlphaF(0.8);
    QColor text = m_view->theme().foreground;
    menu->setStyleSheet(QStringLiteral("QMenu { background-color: %1; border: none; border-radius: 4px; }"
                                       "QMenu::item { min-height: 48px; padding: 0 24px; color: %2; }"
                                       "QMenu::item:selected { background-color: rgba(128, 128, 128, 60); }")
                            .arg(cssColor(back), cssColor(text)));
    const std::pair<QString, QString> items[] = {
        {QStringLiteral("复制"), CopyValue},
        {QStringLiteral("粘贴"), PasteValue},
        {QStringLiteral("全选"), SelectAllValue},
        {QStringLiteral("问问小T助手"), AiValue},
    };
    for (const auto &[label, value] : items) {
        QAction *action = menu->addAction(label);
        // dispatch goes by this value, so a label can change without breaking its action.
        action->setData(value);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction *action) { dispatch(action->data().toString()); });
    m_menu = menu;
    FocusReturn::watch(menu, m_view);
    QWidget *window = m_view->window();
    // popup returns at once, so the choice arrives later through triggered. The position is in
    // window coordinates, hence the window does the mapping.
    menu->popup(window ? window->mapToGlobal(windowPosition) : m_view->mapToGlobal(windowPosition));
}

void TerminalViewHandlers::dispatch(const QString &value)
{
    if (value == CopyValue)
        copy();
    else if (value == PasteValue)
        pasteClipboard();
    else if (value == SelectAllValue)
        selectScreen();
    else if (value == AiValue)
        ask();
}

} // namespace tavrix
