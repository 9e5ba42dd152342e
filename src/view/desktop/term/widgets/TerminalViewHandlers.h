#pragma once

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QKeyEvent;

namespace tavrix {

class TerminalView;

// What the terminal page gives its view: copy on select, the right-click paste or menu,
// and following "cd" commands on Enter. Settings are read through the environment at
// every use, so a changed setting applies to the next click. The suggestion feature
// plugs in through the key hook and the two tap callbacks. Owned by the view it serves.
class TerminalViewHandlers : public QObject {
    Q_OBJECT
public:
    struct Environment {
        std::function<bool()> selectCopy;    // the stored "select_copy" is true
        std::function<int()> rightClickFunc; // the stored "right_click_func"; 1 pastes, the rest opens the menu
        std::function<void(const QString &question)> askAi;
        std::function<QString()> currentPath;
        std::function<void(const QString &path)> setCurrentPath;
        // True when the path is a directory on the server.
        std::function<QCoro::Task<bool>(const QString &path)> pathExists;
        // The login's home folder; empty until it is known.
        std::function<QString()> homeDirectory;
        // Runs after the Enter handling for every key event; true ends the key there.
        std::function<bool(QKeyEvent *event)> keyHook;
        std::function<void()> primaryTapUp;
        std::function<void()> beforeContextMenu;
        QColor menuBackground;
    };

    static inline const QString CopyValue = QStringLiteral("copy");
    static inline const QString PasteValue = QStringLiteral("paste");
    static inline const QString SelectAllValue = QStringLiteral("select_all");
    static inline const QString AiValue = QStringLiteral("ai");

    TerminalViewHandlers(TerminalView *view, Environment environment);

    Environment &environment() { return m_env; }

    // The selection's text, or the whole buffer without one.
    QString copyText() const;
    // The selection's text, or "你好" without one.
    QString questionText() const;
    void copy();
    void pasteClipboard();
    void selectScreen();
    void ask();
    // Follows a "cd" in the command line; finishes once the server has answered.
    QCoro::Task<> processCommand(QString line);
    // The context menu while it is open.
    QMenu *contextMenu() const { return m_menu; }

private:
    bool onKey(QKeyEvent *event);
    void onSelectedText(const QString &text);
    void onSecondaryTapDown(const QPoint &windowPosition);
    void openMenu(const QPoint &windowPosition);
    void dispatch(const QString &value);

    QPointer<TerminalView> m_view;
    Environment m_env;
    QPointer<QMenu> m_menu;
};

} // namespace tavrix
