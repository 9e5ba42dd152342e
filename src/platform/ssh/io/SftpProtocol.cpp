/*
 * Turns fields into framed packets and received bytes back into fields. Outgoing, a Writer leaves
 * room for the length, appends fields in the order of the calls and fills the length in at
 * finish(). Incoming, FrameBuffer gathers bytes, and next() hands out views into its own storage
 * for a Reader to parse. A Reader's first failure sticks and later reads give zeros or empty
 * values, so callers can read a run of fields and check ok() once.
 */
#include "platform/ssh/io/SftpProtocol.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace tavrix::sftp {

Writer::Writer(PacketType type)
{
    m_data.reserve(64);
    m_data.append(4, '\0');
    u8(type);
}

Writer &Writer::u8(quint8 value)
{
    m_data.append(char(value));
    return *this;
}

Writer &Writer::u32(quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    m_data.append(bytes, 4);
    return *this;
}

Writer &Writer::u64(quint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    m_data.append(bytes, 8);
    return *this;
}

Writer &Writer::string(QByteArrayView value)
{
    u32(quint32(value.size()));
    m_data.append(value.data(), value.size());
    return *this;
}

// Each flag covers a whole group, so a uid without a gid, or one time without the other, is left
// out. The receiver has only the flags to tell the fields apart, so their order is fixed; empty
// attributes become a lone flags word of 0.
Writer &Writer::attributes(const SftpAttributes &a)
{
    quint32 flags = 0;
    if (a.size)
        flags |= AttrSize;
    if (a.uid && a.gid)
        flags |= AttrUidGid;
    if (a.permissions)
        flags |= AttrPermissions;
    if (a.accessTime && a.modifyTime)
        flags |= AttrAcModTime;
    u32(flags);
    if (flags & AttrSize)
        u64(*a.size);
    if (flags & AttrUidGid)
        u32(*a.uid).u32(*a.gid);
    if (flags & AttrPermissions)
        u32(*a.permissions);
    if (flags & AttrAcModTime)
        u32(*a.accessTime).u32(*a.modifyTime);
    return *this;
}

// The returned pointer leads into m_data, so it is good only until the next append, and
// endString() must come before further fields. The length written here is provisional.
char *Writer::beginString(qsizetype capacity)
{
    u32(quint32(capacity));
    m_openString = m_data.size() - 4;
    m_data.resize(m_data.size() + capacity);
    return m_data.data() + m_openString + 4;
}

void Writer::endString(qsizetype length)
{
    const qsizetype capacity = m_data.size() - m_openString - 4;
    // A negative length becomes 0, and one above the capacity cannot claim bytes that were never
    // reserved.
    length = std::clamp<qsizetype>(length, 0, capacity);
    m_data.truncate(m_openString + 4 + length);
    qToBigEndian(quint32(length), m_data.data() + m_openString);
    m_openString = -1;
}

QByteArray Writer::finish()
{
    // The length leaves out its own four bytes: type, id and a 4-byte handle string make 1 + 4 + 8
    // = 13 in a packet of 17. The data is moved out, so the Writer is spent afterwards.
    qToBigEndian(quint32(m_data.size() - 4), m_data.data());
    return std::move(m_data);
}

bool Reader::need(qsizetype bytes)
{
    if (!m_ok || bytes < 0 || remaining() < bytes) {
        m_ok = false;
        return false;
    }
    return true;
}

quint8 Reader::u8()
{
    if (!need(1))
        return 0;
    return quint8(m_data[m_pos++]);
}

quint32 Reader::u32()
{
    if (!need(4))
        return 0;
    const quint32 value = qFromBigEndian<quint32>(m_data.data() + m_pos);
    m_pos += 4;
    return value;
}

quint64 Reader::u64()
{
    if (!need(8))
        return 0;
    const quint64 value = qFromBigEndian<quint64>(m_data.data() + m_pos);
    m_pos += 8;
    return value;
}

QByteArray Reader::string()
{
    return stringView().toByteArray();
}

QByteArrayView Reader::stringView()
{
    const quint32 length = u32();
    // Compared unsigned in 64 bits, so a huge length cannot turn negative before the check. An
    // empty field and a failed one both return an empty view; only ok() tells them apart.
    if (!m_ok || quint64(length) > quint64(remaining())) {
        m_ok = false;
        return {};
    }
    const QByteArrayView value = m_data.sliced(m_pos, qsizetype(length));
    m_pos += qsizetype(length);
    return value;
}

SftpAttributes Reader::attributes()
{
    SftpAttributes a;
    const quint32 flags = u32();
    if (flags & AttrSize)
        a.size = u64();
    if (flags & AttrUidGid) {
        a.uid = u32();
        a.gid = u32();
    }
    if (flags & AttrPermissions)
        a.permissions = u32();
    if (flags & AttrAcModTime) {
        a.accessTime = u32();
        a.modifyTime = u32();
    }
    if (flags & AttrExtended) {
        const quint32 count = u32();
        // The count is the server's word, so the loop also stops at the first pair that is not
        // there; the pairs are read only to step over them.
        for (quint32 i = 0; i < count && m_ok; ++i) {
            string();
            string();
        }
    }
    // All or nothing: a field cut short was read as 0 and would otherwise pass for a real size or
    // mode.
    if (!m_ok)
        return {};
    return a;
}

void FrameBuffer::append(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return;
    std::memcpy(prepare(bytes.size()), bytes.data(), size_t(bytes.size()));
    commit(bytes.size());
}

char *FrameBuffer::prepare(qsizetype size)
{
    // What was consumed is dropped once it is all of the buffer or a good part of it, so
    // that only the rest of a part-received packet is ever moved.
    if (m_pos > 0 && (m_pos == m_end || m_pos > (1 << 20))) {
        std::memmove(m_data.data(), m_data.constData() + m_pos, size_t(m_end - m_pos));
        m_end -= m_pos;
        m_pos = 0;
    }
    if (m_data.size() - m_end < size)
        m_data.resize(std::max(m_end + size, m_data.size() * 2));
    return m_data.data() + m_end;
}

void FrameBuffer::commit(qsizetype size)
{
    m_end += std::clamp<qsizetype>(size, 0, m_data.size() - m_end);
}

FrameBuffer::State FrameBuffer::next(QByteArrayView &payload)
{
    if (buffered() < 4)
        return State::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(m_data.constData() + m_pos);
    // Checked before the body is waited for, so an oversized length is refused from its first four
    // bytes. Zero is refused because a packet has at least its type byte. m_pos stays put here and
    // on Incomplete, so a repeated call sees the same packet.
    if (length == 0 || length > MaxPacketLength)
        return State::Malformed;
    if (quint64(buffered() - 4) < length)
        return State::Incomplete;
    payload = QByteArrayView(m_data.constData() + m_pos + 4, qsizetype(length));
    m_pos += 4 + qsizetype(length);
    return State::Complete;
}

bool offersExtension(Reader versionRest, QByteArrayView name)
{
    while (!versionRest.atEnd()) {
        const QByteArrayView offered = versionRest.stringView();
        versionRest.stringView(); // its data
        if (!versionRest.ok())
            return false;
        if (offered == name)
            return true;
    }
    return false;
}

namespace {

struct Limits {
    quint64 maxPacket = 0;
    quint64 maxRead = 0;
    quint64 maxWrite = 0;
};

std::optional<Limits> limitsOf(quint8 replyType, Reader reply)
{
    if (replyType != ExtendedReply)
        return std::nullopt;
    Limits limits;
    limits.maxPacket = reply.u64();
    limits.maxRead = reply.u64();
    limits.maxWrite = reply.u64();
    if (!reply.ok())
        return std::nullopt;
    return limits;
}

// The server's length for one read or write, held to ours and to its packet limit.
std::optional<quint32> lengthWithin(quint64 serverLength, quint64 ours, quint64 maxPacket)
{
    quint64 length = std::min(serverLength, ours);
    // Room in a packet for the other fields: type, id, a handle of up to 256 bytes, the
    // offset and the data's length.
    constexpr quint64 Fields = 1024;
    // The comparison keeps the subtraction from wrapping: a packet limit of 1000 gives length 0
    // and so nullopt. A limit of 262144 leaves 261120, exactly the largest length used here.
    if (maxPacket != 0)
        length = std::min(length, maxPacket > Fields ? maxPacket - Fields : 0);
    if (length < 1024)
        return std::nullopt;
    return quint32(length);
}

} // namespace

// The reader is taken by value, so one reply can be handed to this function and to
// readLengthFromLimits() in turn.
std::optional<quint32> writeLengthFromLimits(quint8 replyType, Reader reply)
{
    const std::optional<Limits> limits = limitsOf(replyType, reply);
    if (!limits)
        return std::nullopt;
    return lengthWithin(limits->maxWrite, LargestWriteLength, limits->maxPacket);
}

std::optional<quint32> readLengthFromLimits(quint8 replyType, Reader reply)
{
    const std::optional<Limits> limits = limitsOf(replyType, reply);
    if (!limits)
        return std::nullopt;
    return lengthWithin(limits->maxRead, LargestReadLength, limits->maxPacket);
}

QString statusText(quint32 code)
{
    switch (code) {
    case Ok: return QStringLiteral("Success");
    case Eof: return QStringLiteral("End of file");
    case NoSuchFile: return QStringLiteral("No such file");
    case PermissionDenied: return QStringLiteral("Permission denied");
    case Failure: return QStringLiteral("Failure");
    case BadMessage: return QStringLiteral("Bad message");
    case NoConnection: return QStringLiteral("No connection");
    case ConnectionLost: return QStringLiteral("Connection lost");
    case OpUnsupported: return QStringLiteral("Operation unsupported");
    }
    // Codes outside the list end up here, as the switch has no default.
    return QStringLiteral("SFTP error %1").arg(code);
}

} // namespace tavrix::sftp
