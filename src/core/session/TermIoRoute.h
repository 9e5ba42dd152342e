#pragma once

#include "core/session/TermOutputBroadcast.h"
#include "platform/codec/TerminalCodec.h"
#include "platform/zmodem/ZmodemFilePicker.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace tavrix {

class TerminalModel;
class ZmodemMultiplexer;
namespace codec {
class Utf8Cleaner;
}

// Carries the bytes of one connection between a tab's shell and its terminal, by the
// host's encoding. On "utf-8" hosts the ZMODEM multiplexer sits in between: outside a
// transfer it hands the shell's output to the terminal (malformed bytes shown as U+FFFD)
// and the terminal's input to the shell; during one it carries the transfer and drops
// the input. Every output chunk is announced with an empty list; standard error is not
// read. On any other host both output streams are decoded by the host's character set,
// each piece written to the terminal and announced as (tab key, piece), and typed text is
// encoded into it, a character the set cannot hold replaced. Made when a connection is
// up, destroyed when it goes or is replaced; owned by the tab.
class TermIoRoute : public QObject {
    Q_OBJECT
public:
    struct Ends {
        TerminalModel *terminal = nullptr;
        std::function<void(const QByteArray &bytes)> writeToShell;
        QPointer<TermOutputBroadcast> broadcast;
        QString tabKey;
    };

    // The picker answers the questions of ZMODEM transfers; unused on legacy hosts.
    TermIoRoute(const QString &encoding, Ends ends, std::unique_ptr<ZmodemFilePicker> picker,
                QObject *parent = nullptr);
    ~TermIoRoute() override;

    static bool isUtf8(const QString &encoding) { return encoding == QLatin1String("utf-8"); }
    bool isUtf8() const { return m_multiplexer != nullptr; }
    // The character set of the legacy route, "UTF-8" on the ZMODEM route.
    QString charsetName() const;
    // The ZMODEM hand-off of a "utf-8" host; null on other hosts.
    ZmodemMultiplexer *multiplexer() const { return m_multiplexer.get(); }

    void feedOutput(const QByteArray &chunk);
    void feedError(const QByteArray &chunk);
    // Input of the terminal (UTF-8): keys, typed text, pastes, answers to queries.
    void sendInput(QByteArrayView utf8);

private:
    void showDecoded(const QString &text);

    Ends m_ends;
    std::unique_ptr<codec::TerminalCodec> m_outDecoder;
    std::unique_ptr<codec::TerminalCodec> m_errDecoder;
    std::unique_ptr<codec::Utf8Cleaner> m_utf8; // the output of "utf-8" hosts
    // Declared before the multiplexer, which borrows it.
    std::unique_ptr<ZmodemFilePicker> m_picker;
    std::unique_ptr<ZmodemMultiplexer> m_multiplexer;
};

// A picker that declines every ZMODEM request: an offered file is skipped, the remote's
// "rz" gets nothing. Stands in where the user cannot be asked.
class DecliningZmodemPicker : public ZmodemFilePicker {
public:
    void pickFolder(const zmodem::FileInfo &, Answer answer) override { answer(std::nullopt); }
    void pickFile(Answer answer) override { answer(std::nullopt); }
};

} // namespace tavrix
