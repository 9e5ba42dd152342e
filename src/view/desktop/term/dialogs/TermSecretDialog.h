#pragma once

#include "core/session/TermPrompter.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tavrix {

// The content of the dialog that asks for a password or the answer to a log-in prompt:
// a title, one field whose text is hidden behind "•" until the eye button reveals it,
// "取消" where the request allows it, and "确定". Enter in the field is "确定".
class TermSecretDialog : public QWidget {
    Q_OBJECT
public:
    explicit TermSecretDialog(const TermSecretRequest &request, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *revealButton() const { return m_reveal; }
    QPushButton *okButton() const { return m_ok; }
    // Null when the request cannot be cancelled.
    QPushButton *cancelButton() const { return m_cancel; }
    bool isCancellable() const { return m_cancel != nullptr; }

Q_SIGNALS:
    void accepted(const QString &text);
    void rejected();

private:
    void setRevealed(bool revealed);

    QLabel *m_title = nullptr;
    QLineEdit *m_field = nullptr;
    QToolButton *m_reveal = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tavrix
