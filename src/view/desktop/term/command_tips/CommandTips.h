#pragma once

#include "view/desktop/term/command_tips/CommandTipsLogic.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QKeyEvent;

namespace tavrix {

class CommandTipsDropdown;
class TermModel;
class TerminalView;

// Typing suggestions for one terminal view: watches the text typed into the view, keeps
// the suggestion logic, shows the dropdown over the view's window and pastes a chosen
// command's rest into the tab's terminal. Owned by the view (a child object), so it ends
// with it; the dropdown goes with it.
class CommandTips : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the feature is on, asked at every use. Unset: the stored setting
        // "term_command_tips", on unless it is stored as false.
        std::function<bool()> tipsOn;
    };

    // Attaches suggestions to a tab's view: the view's insert callback, and its keys and
    // clicks. When the view already has its TerminalViewHandlers (make them first), the
    // keys come after their Enter handling through their key hook, a left click hides the
    // dropdown and a right click resets before their menu; without them the view's own
    // key and tap hooks are taken. Returns the object, owned by the view.
    static CommandTips *attach(TerminalView *view, std::shared_ptr<TermModel> term, Options options = {});

    CommandTipsLogic *logic() const { return m_logic; }
    // The dropdown while one has been made (it may be hidden), else null.
    CommandTipsDropdown *dropdown() const { return m_dropdown; }

    // The suggestion part of the view's key handling: key presses and repeats only; true
    // when the key is handled and must not go on to the shortcuts and the shell.
    bool handleKeyEvent(QKeyEvent *event);
    // A left click on the view: hides the dropdown and keeps what was typed.
    void hideDropdown();
    // A right click on the view: forgets what was typed and hides the dropdown.
    void resetCommand();

    ~CommandTips() override;

    // The stored "term_command_tips" as the feature reads it.
    static bool storedTipsOn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CommandTips(TerminalView *view, std::weak_ptr<TermModel> term, Options options);
    void wire();
    void present();

    QPointer<TerminalView> m_view;
    std::weak_ptr<TermModel> m_term;
    CommandTipsLogic *m_logic;
    QPointer<CommandTipsDropdown> m_dropdown;
};

} // namespace tavrix
