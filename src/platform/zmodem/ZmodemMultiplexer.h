#pragma once

#include "platform/zmodem/ZmodemFilePicker.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>

namespace tavrix {

namespace zmodem {
class Transfer;
}

// Sits between a terminal tab's shell and its terminal and carries ZMODEM transfers
// that the remote starts with "sz" or "rz". Outside a transfer the shell's output goes
// to the terminal unchanged and the terminal's input to the shell. A start header
// (ZRQINIT from "sz", ZRINIT from "rz"), even one split across two output chunks, turns
// the multiplexer active: what came before the header still reaches the terminal, the
// remote's bytes from the header on belong to the transfer, the terminal's input is
// dropped, and progress and result lines go to the terminal as text. When the ZMODEM
// exchange ends, whatever the shell sent after it goes to the terminal again.
//
// A transfer also ends when the remote cancels it, when the remote sends no good frame
// for the stall time (30 s; whatever else its shell prints does not count), and when a local file cannot be written or read; then one
// error line is written, the remote is sent the cancel sequence where it may still be
// waiting, and the terminal is given back.
//
// It knows neither transport nor widgets. Wiring a tab:
//   shell output chunk        -> feedOutput()
//   terminal input (UTF-8)    -> sendInput()
//   terminalOutput(bytes)     -> decode as UTF-8, write to the terminal
//   terminalText(text)        -> write to the terminal as it is
//   shellInput(bytes)         -> write to the shell
// The picker must outlive the multiplexer; the tab owns both.
class ZmodemMultiplexer : public QObject {
    Q_OBJECT
public:
    struct Timing {
        std::chrono::milliseconds stall{30000}; // no good frame this long: the transfer fails
        std::chrono::milliseconds retry{5000};  // remote silent this long: repeat our answer
        std::chrono::milliseconds settle{500};  // after a cancel, ours or the remote's: the
                                                // remote's leftovers are dropped until it
                                                // has been quiet this long
        std::chrono::milliseconds holdBack{50}; // an unfinished start header at a chunk's end
                                                // waits this long for the next chunk
    };

    explicit ZmodemMultiplexer(ZmodemFilePicker &picker, QObject *parent = nullptr);
    ~ZmodemMultiplexer() override;

    void setTiming(const Timing &timing);

    // A transfer runs: input is dropped and the shell's output does not reach the terminal.
    bool isActive() const;

public Q_SLOTS:
    void feedOutput(const QByteArray &chunk);
    void sendInput(const QByteArray &bytes);

Q_SIGNALS:
    void terminalOutput(const QByteArray &bytes);
    void terminalText(const QString &text);
    void shellInput(const QByteArray &bytes);
    void activeChanged(bool active);

private:
    class Host;

    void process(QByteArrayView chunk);
    void route(QByteArrayView chunk);
    QByteArrayView dropTrailer(QByteArrayView chunk, QByteArray &restored);
    void startTransfer(bool download);
    void watchRemote();
    bool checkEnded();
    void endTransfer();
    void setActive(bool active);
    void onStall();
    void onRetry();

    ZmodemFilePicker &m_picker;
    Timing m_timing;
    std::unique_ptr<Host> m_host;
    std::unique_ptr<zmodem::Transfer> m_transfer;
    int m_busy = 0; // calls into the transfer in progress
    bool m_waitingForUser = false;
    bool m_settling = false;
    QByteArray m_settleTail; // the latest bytes that came while settling
    static constexpr qsizetype MaxSettleTail = 4096;
    bool m_active = false;
    QByteArray m_held; // a chunk's tail that may begin a start header
    // After a completed session: how much of the line end of the remote's last hex
    // header (CR, LF with the high bit, maybe XON) the transfer left in the stream.
    enum class Trailer : quint8 { None,
                                  Cr,
                                  Lf,
                                  Xon };
    Trailer m_trailer = Trailer::None;
    QTimer m_stallTimer;
    QTimer m_retryTimer;
    QTimer m_settleTimer;
    QTimer m_holdTimer;
};

} // namespace tavrix
