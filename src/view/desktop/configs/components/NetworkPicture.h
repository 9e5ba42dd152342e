#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QNetworkReply;

namespace tavrix {

// A picture of a fixed size loaded from a web address (a QR code, a partner's SVG logo),
// drawn scaled into its box with rounded corners. Only http and https addresses are
// fetched, through a client that never carries the account's token; anything else, and
// a picture that does not load, leaves the box empty.
class NetworkPicture : public QWidget {
    Q_OBJECT
public:
    // A picture larger than this, declared or sent, is not loaded: the transfer stops.
    static constexpr qint64 MaxBytes = 8 * 1024 * 1024;
    // A transfer with no bytes moving for this long fails.
    static constexpr int StallTimeoutMs = 5000;

    NetworkPicture(QSize size, int radius, QWidget *parent = nullptr);
    ~NetworkPicture() override;

    // Starts loading; the picture appears when it has arrived.
    void load(const QString &address);
    // Shows this picture instead (the placeholder of an entry without an address).
    void setPicture(const QPixmap &picture);

    QString source() const { return m_source; }
    // A transfer is under way.
    bool isLoading() const { return !m_reply.isNull(); }
    QPixmap picture() const { return m_picture; }

    QSize sizeHint() const override { return m_size; }

Q_SIGNALS:
    void loaded();
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void received(QNetworkReply *reply);

    QSize m_size;
    int m_radius;
    QString m_source;
    QPixmap m_picture;
    QPointer<QNetworkReply> m_reply;
};

} // namespace tavrix
