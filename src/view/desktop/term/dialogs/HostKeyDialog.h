#pragma once

#include "platform/ssh/io/SshTypes.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavrix {

class WrappedText;

// The content of the dialog that asks whether to trust a server's host key before the
// log-in goes on: the address, the key type and its SHA-256 fingerprint. A key that
// differs from the recorded one is announced as a warning, not as a routine question:
// it shows the recorded key beside the new one, "取消" is the default and accepting is
// marked as the dangerous choice.
class HostKeyDialog : public QWidget {
    Q_OBJECT
public:
    explicit HostKeyDialog(const SshHostKeyInfo &key, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    QLabel *messageLabel() const { return m_message; }
    QLabel *keyTypeLabel() const { return m_keyType; }
    // The server's fingerprint, whole and selectable.
    WrappedText *fingerprintText() const { return m_fingerprint; }
    // The recorded key's fingerprint; null unless the key changed.
    WrappedText *storedFingerprintText() const { return m_storedFingerprint; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *rejectButton() const { return m_reject; }

    static QString titleFor(const SshHostKeyInfo &key);
    static QString messageFor(const SshHostKeyInfo &key);

Q_SIGNALS:
    void accepted();
    void rejected();

private:
    WrappedText *addFingerprint(const QString &caption, const QString &fingerprint);

    QLabel *m_title = nullptr;
    QLabel *m_message = nullptr;
    QLabel *m_keyType = nullptr;
    WrappedText *m_fingerprint = nullptr;
    WrappedText *m_storedFingerprint = nullptr;
    QPushButton *m_accept = nullptr;
    QPushButton *m_reject = nullptr;
};

} // namespace tavrix
