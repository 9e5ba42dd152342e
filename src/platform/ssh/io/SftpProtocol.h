#pragma once

#include "platform/ssh/io/SftpTypes.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The packet format of SFTP version 3 (draft-ietf-secsh-filexfer-02): a uint32 length, a
// type byte and the fields. Everything from the server is read with bounds checks; a
// short or malformed packet marks the reader failed instead of reading past its end.
namespace tavrix::sftp {

enum PacketType : quint8 {
    Init = 1,
    Version = 2,
    Open = 3,
    Close = 4,
    Read = 5,
    Write = 6,
    Lstat = 7,
    Fstat = 8,
    Setstat = 9,
    Fsetstat = 10,
    Opendir = 11,
    Readdir = 12,
    Remove = 13,
    Mkdir = 14,
    Rmdir = 15,
    Realpath = 16,
    Stat = 17,
    Rename = 18,
    Status = 101,
    Handle = 102,
    Data = 103,
    Name = 104,
    Attrs = 105,
    Extended = 200,
    ExtendedReply = 201,
};

enum StatusCode : quint32 {
    Ok = 0,
    Eof = 1,
    NoSuchFile = 2,
    PermissionDenied = 3,
    Failure = 4,
    BadMessage = 5,
    NoConnection = 6,
    ConnectionLost = 7,
    OpUnsupported = 8,
};

enum AttrFlag : quint32 {
    AttrSize = 0x1,
    AttrUidGid = 0x2,
    AttrPermissions = 0x4,
    AttrAcModTime = 0x8,
    AttrExtended = 0x80000000u,
};

// Largest packet taken from a server. OpenSSH sends at most 256 KiB; a directory listing
// of long names can be larger, so there is room above that.
inline constexpr quint32 MaxPacketLength = 4u << 20;

class Writer {
public:
    // Starts a packet of the given type; requests then add their id with u32().
    explicit Writer(PacketType type);

    Writer &u8(quint8 value);
    Writer &u32(quint32 value);
    Writer &u64(quint64 value);
    Writer &string(QByteArrayView value);
    Writer &attributes(const SftpAttributes &attributes);
    // A string field of `capacity` bytes to be filled in place (file data read straight
    // into the packet); endString() then gives its real length, at most the capacity.
    char *beginString(qsizetype capacity);
    void endString(qsizetype length);

    // The framed packet, length included.
    QByteArray finish();

private:
    QByteArray m_data;
    qsizetype m_openString = -1; // where the length of the string being filled is
};

class Reader {
public:
    explicit Reader(QByteArrayView data)
        : m_data(data)
    {
    }

    quint8 u8();
    quint32 u32();
    quint64 u64();
    QByteArray string();
    // The same field without a copy; the view lives as long as the data read.
    QByteArrayView stringView();
    SftpAttributes attributes();

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_data.size(); }
    qsizetype remaining() const { return m_data.size() - m_pos; }

private:
    bool need(qsizetype bytes);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// Cuts the received byte stream into packets. Bytes are consumed from the front without
// moving the rest on every packet, so a stream of large DATA replies stays cheap.
class FrameBuffer {
public:
    enum class State { Incomplete,
                       Complete,
                       Malformed };

    void append(QByteArrayView bytes);
    // Room for `size` more bytes at the end, for a read straight into the buffer; commit()
    // then keeps the bytes that arrived. Views handed out by next() end here.
    char *prepare(qsizetype size);
    void commit(qsizetype size);
    // The next packet's type byte and fields (without the length) in payload; the view
    // stays valid until the next call of append(), prepare() or next().
    State next(QByteArrayView &payload);
    qsizetype buffered() const { return m_end - m_pos; }

private:
    QByteArray m_data; // its size is the capacity; the bytes held are [m_pos, m_end)
    qsizetype m_pos = 0;
    qsizetype m_end = 0;
};

// The write length when the server says nothing of its limits, and the largest we use
// when it does: OpenSSH's server takes at most 256 KiB per packet, 1 KiB of it for the
// request's other fields, which is what its own client writes.
inline constexpr quint32 DefaultWriteLength = 64u << 10;
inline constexpr quint32 LargestWriteLength = (256u << 10) - 1024;
// The same for reads: OpenSSH's server answers reads of up to 255 KiB whole.
inline constexpr quint32 DefaultReadLength = 64u << 10;
inline constexpr quint32 LargestReadLength = (256u << 10) - 1024;

// Whether the extension pairs after a VERSION packet's version name `name`.
bool offersExtension(Reader versionRest, QByteArrayView name);

// The write length to use by the server's answer to "limits@openssh.com" (a reader past
// the reply's id): its max-write-length, at most LargestWriteLength and short enough for
// a whole WRITE to fit its max-packet-length (a limit of 0 is none). nullopt leaves the
// default: a reply that is no such answer or is cut short, or a length under 1 KiB.
std::optional<quint32> writeLengthFromLimits(quint8 replyType, Reader reply);
// The read length by the same answer: its max-read-length, at most LargestReadLength and
// short enough for the DATA answer to fit its max-packet-length; nullopt as above.
std::optional<quint32> readLengthFromLimits(quint8 replyType, Reader reply);

// The text for a status code when the server sent no message of its own.
QString statusText(quint32 code);

} // namespace tavrix::sftp
