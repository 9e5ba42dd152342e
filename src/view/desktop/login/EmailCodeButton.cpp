/*
 * Asks for a mailed code, then holds the button disabled through a countdown. request() sets
 * m_waiting and launches sendCode(); a sent code goes on to startCountdown(), whose ticker drives
 * tick(), while a failure frees the button at once. refresh() paints from m_waiting and
 * m_secondsLeft, so it has to follow a change of either. cancel() is final, since nothing clears
 * m_closed again.
 */
#include "EmailCodeButton.h"

#include "LoginLogic.h"
#include "core/common/util/Toast.h"
#include "core/reactive/ServiceContainer.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavrix {

// The program's tick source: a one-second timer on the event loop.
class TimerCountdownTicker : public CountdownTicker {
public:
    explicit TimerCountdownTicker(QObject *parent)
        : CountdownTicker(parent)
    {
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, &CountdownTicker::ticked);
    }
    void start() override { m_timer.start(); }
    void stop() override { m_timer.stop(); }

private:
    QTimer m_timer;
};

namespace {

EmailCodeButton::TickerFactory &emailCodeTickerFactory()
{
    static EmailCodeButton::TickerFactory factory;
    return factory;
}

} // namespace

void EmailCodeButton::setTickerFactory(TickerFactory factory)
{
    emailCodeTickerFactory() = std::move(factory);
}

EmailCodeButton::EmailCodeButton(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("emailCodeButton"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(44);
    // Wide enough for "120 秒后重试", so that the field beside it keeps its width.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("120 秒后重试")) + 32);
    refresh();
}

EmailCodeButton::~EmailCodeButton()
{
    cancel();
}

void EmailCodeButton::request(const QString &address)
{
    // m_waiting spans both the request and the countdown, so a call during either is dropped even
    // when it does not come from a press.
    if (m_waiting || m_closed)
        return;
    if (address.isEmpty()) {
        showToastFlat(QStringLiteral("获取失败"), QStringLiteral("请输入邮箱"), ToastKind::Error, FailureToastMs);
        return;
    }
    m_waiting = true;
    refresh();
    // The coroutine is static, holds the button only through a QPointer and is tied to qApp, so it
    // can resume after the button is deleted without touching it.
    QCoro::connect(sendCode(QPointer<EmailCodeButton>(this), address), qApp, [] {});
}

QCoro::Task<void> EmailCodeButton::sendCode(QPointer<EmailCodeButton> button, QString address)
{
    const auto logic = ServiceContainer::instance().ensure<LoginLogic>();
    auto asking = logic->sendEmailCode(address);
    const bool sent = co_await std::move(asking);
    // The screen may have closed meanwhile: then the button is gone, or cancelled and
    // about to go, and the reply starts nothing.
    if (!button || button->m_closed)
        co_return;
    if (sent) {
        button->startCountdown();
    } else {
        button->m_waiting = false;
        button->refresh();
    }
}

void EmailCodeButton::startCountdown()
{
    const TickerFactory &factory = emailCodeTickerFactory();
    m_ticker = factory ? factory(this) : new TimerCountdownTicker(this);
    connect(m_ticker, &CountdownTicker::ticked, this, &EmailCodeButton::tick);
    m_ticker->start();
}

// Zero stays on show for one tick: from 120, tick 120 brings the number to 0 and tick 121 frees
// the button, with 60 set for the next countdown.
void EmailCodeButton::tick()
{
    if (m_secondsLeft <= 0) {
        m_waiting = false;
        m_secondsLeft = LaterCountdown;
        stopTicker();
    } else {
        --m_secondsLeft;
    }
    refresh();
}

void EmailCodeButton::stopTicker()
{
    if (!m_ticker)
        return;
    // tick() gets here from inside the ticker's own signal, so the deletion is deferred. m_ticker
    // is cleared first, which makes counting() false at once, and the disconnect keeps a late tick
    // out.
    CountdownTicker *ticker = m_ticker;
    m_ticker = nullptr;
    ticker->stop();
    disconnect(ticker, nullptr, this, nullptr);
    ticker->deleteLater();
}

void EmailCodeButton::cancel()
{
    m_closed = true;
    stopTicker();
}

void EmailCodeButton::refresh()
{
    setEnabled(!m_waiting);
    setText(m_waiting ? QString::number(m_secondsLeft) + QStringLiteral(" 秒后重试") : QStringLiteral("获取验证码"));
}

} // namespace tavrix
