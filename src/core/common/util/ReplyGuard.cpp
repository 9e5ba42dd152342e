#include "ReplyGuard.h"

#include "ThisMachine.h"

#include <QNetworkReply>
#include <QNetworkRequest>

namespace tavrix {

namespace {

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && defaultPort(a) == defaultPort(b);
}

bool isWebAddress(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

bool isSafeServerAddress(const QUrl &url)
{
    if (!isWebAddress(url))
        return false;
    return url.scheme() == QLatin1String("https") || isThisMachine(url.host());
}

void ReplyGuard::prepare(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
}

ReplyGuard *ReplyGuard::attach(QNetworkReply *reply, Bounds bounds)
{
    return new ReplyGuard(reply, std::move(bounds)); // owned by the reply
}

ReplyGuard::ReplyGuard(QNetworkReply *reply, Bounds bounds)
    : QObject(reply)
    , m_reply(reply)
    , m_bounds(std::move(bounds))
    , m_first(reply->url())
    , m_current(reply->url())
{
    // A buffer a little over the cap would let a small body arrive whole before anyone
    // reads it; a large one is taken as it comes.
    m_reply->setReadBufferSize(std::max<qint64>(1, std::min(m_bounds.readBufferBytes, m_bounds.maxBytes + 1)));
    connect(m_reply, &QNetworkReply::redirected, this, &ReplyGuard::onRedirected);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ReplyGuard::checkDeclaredLength);
    // Counted by Qt as the bytes arrive, also for a reader that takes them only at the end.
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (received > m_bounds.maxBytes || total > m_bounds.maxBytes) {
            m_tooLarge = true;
            stop();
        }
    });
}

bool ReplyGuard::admit(qint64 bytesTaken)
{
    if (bytesTaken > m_bounds.maxBytes && !m_tooLarge) {
        m_tooLarge = true;
        stop();
    }
    return !m_tooLarge && !m_redirectRefused;
}

void ReplyGuard::checkDeclaredLength()
{
    // The headers of a redirect hop declare the length of that hop's body, not this one's.
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 300 && status.toInt() <= 399)
        return;
    const QVariant declared = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (declared.isValid() && declared.toLongLong() > m_bounds.maxBytes) {
        m_tooLarge = true;
        stop();
    }
}

void ReplyGuard::onRedirected(const QUrl &target)
{
    const QUrl next = m_current.resolved(target);
    bool allowed = isWebAddress(next) && (!m_bounds.addressRule || m_bounds.addressRule(next));
    if (allowed && m_bounds.hops == Hops::SameOrigin)
        allowed = sameOrigin(m_first, next) && next.userInfo().isEmpty();
    if (allowed && m_bounds.hops == Hops::NoLessSafe)
        allowed = !(m_current.scheme() == QLatin1String("https") && next.scheme() == QLatin1String("http"));
    if (!allowed) {
        m_redirectRefused = true;
        m_refused = next;
        stop();
        return;
    }
    m_current = next;
    Q_EMIT m_reply->redirectAllowed();
}

void ReplyGuard::stop()
{
    if (m_reply->isRunning())
        m_reply->abort();
}

} // namespace tavrix
