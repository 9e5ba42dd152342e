#pragma once

#include "platform/process/ExternalPrograms.h"

#include <QJsonObject>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QPushButton;

namespace tavrix {

// The side menu's notice: title in bold, content under it, "查看" and a close icon. Every
// text of it comes from the account server, so it is shown as plain text with control
// characters made visible (a label would take text that looks like HTML as rich text); a
// title or content that is missing or not text shows as empty. "查看" carries its label
// and opens the address only when the notice has a "url" text, and only web addresses
// open. The menu decides when the card shows; the close icon only reports the tap.
class NoticeCard : public QWidget {
    Q_OBJECT
public:
    explicit NoticeCard(QWidget *parent = nullptr);

    void setNotice(const QJsonObject &notice);
    // The notice's "id" as text: a string as it is, a whole number without decimals.
    QString noticeId() const { return idText(m_notice.value(QStringLiteral("id"))); }
    QString url() const;

    // What opens "查看"'s address; the system's default handler unless a test puts another in.
    void setUrlOpener(UrlOpener opener) { m_opener = std::move(opener); }

    QLabel *titleLabel() const { return m_title; }
    QLabel *contentLabel() const { return m_content; }
    QPushButton *viewButton() const { return m_view; }
    QAbstractButton *closeButton() const { return m_close; }

    static QString idText(const QJsonValue &id);
    // A server text for showing: line breaks and tabs kept, other control characters
    // replaced by visible stand-ins; anything but a string is the empty text.
    static QString shownText(const QJsonValue &value);

Q_SIGNALS:
    void closeTapped(const QString &noticeId);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void openUrl();
    void applyColours();

    QJsonObject m_notice;
    UrlOpener m_opener;
    QLabel *m_title;
    QLabel *m_content;
    QPushButton *m_view;
    QAbstractButton *m_close;
};

} // namespace tavrix
