#pragma once

#include "core/model/command/CommandParameter.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;

namespace tavrix {

class BlurredDialog;
class CommandCodeField;
class CommandModel;
class CommandViewState;
class TermModel;
class TermState;

// The send dialog: one field per parameter of the snippet in usingCommand, the command
// text rebuilt from the stored code on every change of a field, and the two buttons that
// paste it into the main row's current tab or into every tab. It changes no stored data.
class UseCommand : public QWidget {
    Q_OBJECT
public:
    explicit UseCommand(QWidget *parent = nullptr);

    // Opens the dialog over the main window, 30 % of its width and 80 % of its height.
    static BlurredDialog *open();

    CommandCodeField *codeField() const { return m_codeField; }
    const QList<QLineEdit *> &paramFields() const { return m_paramControllers; }

    // The stored code with each parameter's placeholder replaced, in order, by the value at
    // the same place (a later replacement also works on the values put in before). A
    // parameter without placeholder text is skipped.
    static QString substitute(const QString &code, const std::optional<QList<CommandParameter>> &params,
                              const QStringList &values);
    // What a terminal receives: "\r\n" as "\n", one "\n" at the end.
    static QString textToSend(const QString &fieldText);
    // The console form of a tab: key facts of its host, never its secrets.
    static QString describeTab(const TermModel &tab);

    // Into the main row's current tab; without one nothing is sent. Closes the dialog;
    // the keyboard goes to that tab's terminal.
    void sendToCurrent();
    // Into every tab, main row then split row, each in opening order. Closes the dialog;
    // the keyboard goes to the main row's current terminal.
    void sendToAll();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyParams();
    // Gives the keyboard to the terminal view of the tab.
    static void focusTerminal(const std::shared_ptr<TermModel> &tab);

    std::shared_ptr<CommandViewState> m_viewState;
    std::shared_ptr<TermState> m_termState;
    std::shared_ptr<CommandModel> m_command;
    CommandCodeField *m_codeField = nullptr;
    QList<QLineEdit *> m_paramControllers;
};

} // namespace tavrix
