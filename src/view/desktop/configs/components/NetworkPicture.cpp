#include "NetworkPicture.h"

#include "core/common/util/ReplyGuard.h"
#include "platform/process/ExternalPrograms.h"

#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

namespace tavrix {

namespace {

// One client for every picture of the page; it has no notion of the signed-in account.
QNetworkAccessManager &networkPictureClient()
{
    static QNetworkAccessManager *client = new QNetworkAccessManager; // lives for the run
    return *client;
}

} // namespace

NetworkPicture::NetworkPicture(QSize size, int radius, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
    , m_radius(radius)
{
    setFixedSize(size);
}

NetworkPicture::~NetworkPicture()
{
    if (m_reply)
        m_reply->abort();
}

void NetworkPicture::load(const QString &address)
{
    m_source = address;
    if (m_reply)
        m_reply->abort();
    const QUrl url(address, QUrl::StrictMode);
    if (!isOpenableUrl(url))
        return;
    QNetworkRequest request(url);
    ReplyGuard::prepare(request);
    request.setTransferTimeout(StallTimeoutMs);
    QNetworkReply *reply = networkPictureClient().get(request);
    m_reply = reply;
    // The body is held until it is complete: a server that sends without end is stopped,
    // and Qt reads no more than the cap for it; a redirect may lead to any http or https
    // address the first one could have been, never from https down to http.
    ReplyGuard::Bounds bounds;
    bounds.maxBytes = MaxBytes;
    bounds.hops = ReplyGuard::Hops::NoLessSafe;
    bounds.readBufferBytes = MaxBytes + 1;
    ReplyGuard::attach(reply, bounds);
    connect(reply, &QNetworkReply::finished, this, [this, reply] { received(reply); });
    // A page closed before the answer: the reply still goes away.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void NetworkPicture::received(QNetworkReply *reply)
{
    if (reply != m_reply)
        return;
    m_reply.clear();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return;
    const QByteArray bytes = reply->readAll();
    const qreal ratio = devicePixelRatioF();
    QPixmap picture;
    QSvgRenderer svg(bytes);
    if (svg.isValid()) {
        // Drawn at the box's size, keeping the logo's proportions.
        QSizeF drawn = svg.defaultSize().isEmpty() ? QSizeF(m_size) : QSizeF(svg.defaultSize());
        drawn.scale(QSizeF(m_size), Qt::KeepAspectRatio);
        picture = QPixmap((drawn * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        svg.render(&p, QRectF(QPointF(0, 0), drawn));
    } else if (!picture.loadFromData(bytes)) {
        return;
    }
    setPicture(picture);
    Q_EMIT loaded();
}

void NetworkPicture::setPicture(const QPixmap &picture)
{
    m_picture = picture;
    update();
}

void NetworkPicture::paintEvent(QPaintEvent *)
{
    if (m_picture.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.setClipPath(clip);
    QSizeF drawn = m_picture.deviceIndependentSize();
    drawn.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);
    p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
}

void NetworkPicture::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

} // namespace tavrix
