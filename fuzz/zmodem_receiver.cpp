// Feeds arbitrary bytes, as a remote "sz" might send them, to the ZMODEM receiver and to
// its frame decoder, cut into chunks at places taken from the input itself. Every offer
// is accepted or skipped, every file is taken; nothing may crash, read outside a buffer
// or grow without bound, and the receiver must never claim more than it was given.
#include "platform/zmodem/ZmodemFrameReader.h"
#include "platform/zmodem/ZmodemReceiver.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace tavrix::zmodem;

class Sink final : public Receiver::Listener {
public:
    Receiver receiver{*this};
    bool acceptNext = true;
    qint64 received = 0;
    qsizetype sent = 0;

private:
    void sendToPeer(const QByteArray &bytes) override { sent += bytes.size(); }
    void fileOffered(const FileInfo &info) override
    {
        (void)info.serialize();
        if (acceptNext)
            receiver.accept(0);
        else
            receiver.skip();
        acceptNext = !acceptNext;
    }
    bool fileData(QByteArrayView bytes) override
    {
        if (bytes.size() > FrameReader::MaxSubpacket)
            std::abort();
        received += bytes.size();
        return received < (64 << 20);
    }
    bool fileCompleted() override { return true; }
    void sessionEnded(SessionEnd) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype piece = 1 + data[0] % 97;

    Sink sink;
    qsizetype at = 0;
    int round = 0;
    while (at < input.size() && !sink.receiver.isDone()) {
        const QByteArrayView chunk = input.sliced(at, std::min(piece, input.size() - at));
        const qsizetype used = sink.receiver.feed(chunk);
        if (used < 0 || used > chunk.size())
            std::abort();
        at += chunk.size();
        if (++round % 13 == 0)
            sink.receiver.timeout();
    }
    if (sink.received > input.size())
        std::abort();

    // The decoder on its own, one byte at a time at the start, then in one piece.
    FrameReader reader;
    qsizetype pos = 0;
    const QByteArrayView head = input.first(std::min<qsizetype>(input.size(), 64));
    for (qsizetype i = 0; i < head.size(); ++i) {
        qsizetype one = 0;
        while (reader.next(head.sliced(i, 1), one)) {}
    }
    while (const auto event = reader.next(input, pos)) {
        if (event->data.size() > FrameReader::MaxSubpacket)
            std::abort();
    }
    if (pos != input.size())
        std::abort();
    return 0;
}
