#pragma once

#include <QObject>
#include <QUrl>

#include <functional>

class QNetworkReply;
class QNetworkRequest;

namespace tavrix {

// Whether the program sends a request there: https anywhere, plain http only to this
// machine (a password, a token or an installer would otherwise cross the network in clear).
bool isSafeServerAddress(const QUrl &url);

// Holds one reply of a QNetworkAccessManager to bounds Qt does not keep by itself, for
// every client of the program (the account server, the installer, pictures):
// - the body: Qt's network thread reads on whatever a readyRead handler decides, so the
//   reply's read buffer is limited (the socket waits until the reader takes the bytes),
//   and a body past its cap, declared or counted, ends the transfer;
// - redirects: each hop is checked again by the rule the first address had to pass, and
//   by the hop rule (the same origin for requests that carry the token; otherwise never
//   from https down to http).
// The guard belongs to the reply and goes with it.
class ReplyGuard : public QObject {
public:
    enum class Hops {
        SameOrigin, // scheme, host and port of the first address
        NoLessSafe, // anywhere the address rule allows, never from https to http
    };
    struct Bounds {
        qint64 maxBytes = 0;
        Hops hops = Hops::NoLessSafe;
        // Every address a redirect leads to must pass it; none: any http or https address.
        std::function<bool(const QUrl &)> addressRule;
        // What Qt may hold for the reader at once.
        qint64 readBufferBytes = 256 * 1024;
    };

    // The redirect policy the guard needs: set on the request before it is sent.
    static void prepare(QNetworkRequest &request);
    // Attaches the guard right after the request was handed to the client.
    static ReplyGuard *attach(QNetworkReply *reply, Bounds bounds);

    // A reader that counts the bytes it took calls this; past the cap the transfer ends.
    // Gives whether the reply may go on.
    bool admit(qint64 bytesTaken);

    bool tooLarge() const { return m_tooLarge; }
    bool redirectRefused() const { return m_redirectRefused; }
    // The address a refused redirect led to.
    const QUrl &refusedAddress() const { return m_refused; }
    qint64 maxBytes() const { return m_bounds.maxBytes; }

private:
    ReplyGuard(QNetworkReply *reply, Bounds bounds);
    void onRedirected(const QUrl &target);
    void checkDeclaredLength();
    void stop();

    QNetworkReply *m_reply;
    Bounds m_bounds;
    QUrl m_first;
    QUrl m_current;
    bool m_tooLarge = false;
    bool m_redirectRefused = false;
    QUrl m_refused;
};

} // namespace tavrix
