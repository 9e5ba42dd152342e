#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace tavrix {

// A text field of the account forms: a filled box whose hint is its only label, and
// under it the message of its check. The check runs only when validate() is called (the
// form's action button), never while typing. The text is kept exactly as typed.
class AccountField : public QWidget {
    Q_OBJECT
public:
    // Gives the message for a text that fails, or an empty text.
    using Check = std::function<QString(const QString &text)>;

    AccountField(const QString &hint, Check check, bool password = false, QWidget *parent = nullptr);

    QString text() const;
    QLineEdit *edit() const { return m_edit; }
    QString message() const;
    // Runs the check: shows its message under the field, or clears it. True when it passes.
    bool validate();

    // The check of a field that must not be empty.
    static Check required(const QString &message);

Q_SIGNALS:
    void textChanged(const QString &text);

private:
    QLineEdit *m_edit;
    QLabel *m_message;
    Check m_check;
};

} // namespace tavrix
