#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QPushButton>

#include <functional>

namespace tavrix {

// The one-second tick of a code button's countdown. The program uses a timer; tests put
// in a source they tick by hand, so that a countdown needs no two minutes.
class CountdownTicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void ticked();
};

// The e-mail code button of the account screens. A press asks the account server to
// mail a code to the button's address, then the button stays disabled while it counts
// down the seconds ("120 秒后重试"): 120 the first time on a screen, 60 afterwards. It is
// ready ("获取验证码") while it waits for nothing; requesting from the press until the
// reply; counting while its ticks run.
class EmailCodeButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int FirstCountdown = 120;
    static constexpr int LaterCountdown = 60;
    static constexpr int FailureToastMs = 3000;

    using TickerFactory = std::function<CountdownTicker *(QObject *parent)>;
    // Every countdown started afterwards ticks from a source made by the factory; an
    // empty factory brings back the one-second timer.
    static void setTickerFactory(TickerFactory factory);

    explicit EmailCodeButton(QWidget *parent = nullptr);
    ~EmailCodeButton() override;

    // The code operation for this address: an empty one gives the toast "获取失败" /
    // "请输入邮箱" and sends nothing; otherwise the button waits, shows the seconds left
    // and asks for the code. A success starts the countdown; a refusal or no reply at
    // all makes it ready again, the seconds left unchanged.
    void request(const QString &address);
    // The screen closes: a running countdown stops, and a reply still on its way starts
    // none.
    void cancel();

    int secondsLeft() const { return m_secondsLeft; }
    bool waiting() const { return m_waiting; }
    bool counting() const { return m_ticker != nullptr; }

private:
    static QCoro::Task<void> sendCode(QPointer<EmailCodeButton> button, QString address);
    void startCountdown();
    void tick();
    void stopTicker();
    void refresh();

    int m_secondsLeft = FirstCountdown;
    bool m_waiting = false;
    bool m_closed = false;
    CountdownTicker *m_ticker = nullptr;
};

} // namespace tavrix
