#pragma once

#include "platform/ssh/SshTypes.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrix {

// The content of the dialog that asks whether to trust a server's host key before the
// log-in goes on: the address, the key type and its SHA-256 fingerprint. A key that
// differs from the recorded one is announced as a warning, not as a routine question.
class HostKeyDialog : public QWidget {
    Q_OBJECT
public:
    explicit HostKeyDialog(const SshHostKeyInfo &key, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *keyTypeLabel() const { return m_keyType; }
    QLabel *fingerprintLabel() const { return m_fingerprint; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *rejectButton() const { return m_reject; }

    static QString titleFor(const SshHostKeyInfo &key);
    static QString messageFor(const SshHostKeyInfo &key);

Q_SIGNALS:
    void accepted();
    void rejected();

private:
    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_keyType = nullptr;
    QLabel *m_fingerprint = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_reject = nullptr;
};

} // namespace tavrix
