/*
 * Turns a box change into a frame and back: a 4-byte length, the key, an optional record, and a
 * CRC-32 over all that precedes it. Encoding appends to the caller's buffer through the put
 * functions, which recurse for lists, maps and nested records. Reading takes two steps: checkFrame
 * has to accept the bytes first, because decodeFrame trusts the length it is given. A Reader
 * confined to the frame then rebuilds the values, and the adapters build the records from them.
 * Encoding errors come back as a Result, while decoding errors are thrown as StoreDecodeError.
 */
#include "FrameCodec.h"

#include <QStringDecoder>
#include <QtEndian>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace tavrix::FrameCodec {

namespace {

// Raised while encoding; turned into an Error by appendFrame.
struct EncodeError {
    QString message;
};

void putU8(QByteArray &out, quint8 v) { out.append(static_cast<char>(v)); }

void putU32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The bits are copied into an integer so that they can be put in little-endian order: 1.0 becomes
// six zero bytes, then F0 3F.
void putF64(QByteArray &out, double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    out.append(b, 8);
}

// The length counts UTF-8 bytes, not the characters of the QString: "é" is written as 2, 0, 0, 0,
// C3, A9.
void putText(QByteArray &out, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    putU32(out, static_cast<quint32>(utf8.size()));
    out.append(utf8);
}

// Declared ahead because records hold values and values may hold records, so the two functions
// call each other.
void putValue(QByteArray &out, const StoreValue &v, const AdapterRegistry &adapters);

void putRecord(QByteArray &out, const StoredObject &record, const AdapterRegistry &adapters)
{
    const TypeAdapter *adapter = adapters.forObject(record);
    if (!adapter)
        throw EncodeError{QStringLiteral("No adapter is registered for the type %1.")
                              .arg(QString::fromLatin1(typeid(record).name()))};
    const StoreFields fields = adapter->write(record);
    // The type id is part of the tag itself; readValue subtracts TagFirstRecord to find the
    // adapter again.
    putU8(out, static_cast<quint8>(TagFirstRecord + adapter->typeId()));
    putU8(out, static_cast<quint8>(fields.size()));
    for (const auto &[number, value] : fields) {
        putU8(out, number);
        putValue(out, value, adapters);
    }
}

// Typed lists write their items bare, while general lists and maps write a tag with each item. The
// integers 1 and 2 take 1 + 4 + 16 = 21 bytes as an IntegerList, but 1 + 4 + 18 = 23 as a List.
void putValue(QByteArray &out, const StoreValue &v, const AdapterRegistry &adapters)
{
    using T = StoreValue::Type;
    switch (v.type()) {
    case T::Null:
        putU8(out, TagNull);
        break;
    case T::Integer:
        putU8(out, TagInteger);
        // Integers are stored as doubles, so they are exact up to a magnitude of 2^53;
        // Reader::integer turns them back.
        putF64(out, static_cast<double>(v.toInteger()));
        break;
    case T::Real:
        putU8(out, TagReal);
        putF64(out, v.toReal());
        break;
    case T::Bool:
        putU8(out, TagBool);
        putU8(out, v.toBool() ? 1 : 0);
        break;
    case T::Text:
        putU8(out, TagText);
        putText(out, v.toText());
        break;
    case T::Bytes:
        putU8(out, TagBytes);
        putU32(out, static_cast<quint32>(v.toBytes().size()));
        out.append(v.toBytes());
        break;
    case T::IntegerList:
        putU8(out, TagIntegerList);
        putU32(out, static_cast<quint32>(v.toIntegerList().size()));
        for (qint64 i : v.toIntegerList())
            putF64(out, static_cast<double>(i));
        break;
    case T::RealList:
        putU8(out, TagRealList);
        putU32(out, static_cast<quint32>(v.toRealList().size()));
        for (double d : v.toRealList())
            putF64(out, d);
        break;
    case T::BoolList:
        putU8(out, TagBoolList);
        putU32(out, static_cast<quint32>(v.toBoolList().size()));
        for (bool b : v.toBoolList())
            putU8(out, b ? 1 : 0);
        break;
    case T::TextList:
        putU8(out, TagTextList);
        putU32(out, static_cast<quint32>(v.toTextList().size()));
        for (const QString &s : v.toTextList())
            putText(out, s);
        break;
    case T::List:
        putU8(out, TagList);
        putU32(out, static_cast<quint32>(v.toList().size()));
        for (const StoreValue &item : v.toList())
            putValue(out, item, adapters);
        break;
    case T::Map:
        putU8(out, TagMap);
        putU32(out, static_cast<quint32>(v.toMap().size()));
        for (const auto &[key, value] : v.toMap()) {
            putValue(out, key, adapters);
            putValue(out, value, adapters);
        }
        break;
    case T::DateTime: {
        const QDateTime &dt = v.toDateTime();
        putU8(out, TagDateTime);
        putF64(out, static_cast<double>(dt.toMSecsSinceEpoch()));
        // The flag tells UTC from everything else: a time with another time spec is read back as
        // the same instant in local time.
        putU8(out, dt.timeSpec() == Qt::UTC ? 1 : 0);
        break;
    }
    case T::Record:
        // A record value without an object is written as a plain null, so it reads back with the
        // type Null rather than Record.
        if (!v.toRecord()) {
            putU8(out, TagNull);
            break;
        }
        putRecord(out, *v.toRecord(), adapters);
        break;
    }
}

// Bounds-checked reading inside one frame; running past it is a decoding error.
class Reader {
public:
    Reader(const char *begin, const char *end)
        : m_p(begin)
        , m_end(end)
    {
    }

    bool atEnd() const { return m_p == m_end; }

    const char *take(quint64 n)
    {
        // Compares n with what is left instead of advancing the pointer first, so a huge n cannot
        // overflow the pointer. The result points into the frame and is valid only while its
        // buffer is.
        if (n > static_cast<quint64>(m_end - m_p))
            throw StoreDecodeError("a value runs past the end of its frame");
        const char *p = m_p;
        m_p += n;
        return p;
    }
    quint8 u8() { return static_cast<quint8>(*take(1)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    double f64()
    {
        const quint64 bits = qFromLittleEndian<quint64>(take(8));
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    qint64 integer()
    {
        // Drops the fraction towards zero, so 2.9 gives 2 and -2.9 gives -2. The bounds below are
        // lopsided because -2^63 fits a qint64 and 2^63 does not.
        const double d = std::trunc(f64());
        // Doubles that do not fit a 64-bit integer cannot be an integer field.
        if (!std::isfinite(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw StoreDecodeError("an integer value is out of range");
        return static_cast<qint64>(d);
    }
    QString text()
    {
        const quint32 n = u32();
        return utf8(take(n), n);
    }
    // Each list item takes at least one byte, which bounds counts from damaged input.
    quint32 count(quint32 minItemBytes)
    {
        // Checked before the callers reserve memory for n items. With 20 bytes left and 8 bytes
        // per item, a count of 3 is refused, since 24 is more than 20. The product is taken in 64
        // bits so that it cannot wrap.
        const quint32 n = u32();
        if (minItemBytes && static_cast<quint64>(n) * minItemBytes > static_cast<quint64>(m_end - m_p))
            throw StoreDecodeError("a list runs past the end of its frame");
        return n;
    }

    static QString utf8(const char *p, qsizetype n)
    {
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            if (static_cast<quint8>(p[i]) >= 0x80) {
                ascii = false;
                break;
            }
        }
        // Below 0x80 Latin-1 and UTF-8 agree, so pure ASCII skips the decoder.
        if (ascii)
            return QString::fromLatin1(p, n);
        // Stateless makes a sequence cut off at the end an error instead of input held for a next
        // call. ConvertInitialBom keeps a leading U+FEFF as a character, so a text that starts
        // with one reads back unchanged.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString s = decoder.decode(QByteArrayView(p, n));
        if (decoder.hasError())
            throw StoreDecodeError("a text is not valid UTF-8");
        return s;
    }

private:
    // The next unread byte; only take() moves it, so its bounds check covers every read.
    const char *m_p;
    const char *m_end;
};

StoreValue readValue(Reader &r, const AdapterRegistry &adapters, int depth);

StoreValue readRecord(Reader &r, int typeId, const AdapterRegistry &adapters, int depth)
{
    const TypeAdapter *adapter = adapters.byTypeId(typeId);
    if (!adapter)
        throw StoreDecodeError("no adapter is registered for type id " + std::to_string(typeId));
    // All fields are decoded before the adapter sees any of them, and each is filed under its
    // number.
    RecordFields fields;
    const quint8 count = r.u8();
    fields.reserve(count);
    for (quint8 i = 0; i < count; ++i) {
        const quint8 number = r.u8();
        fields.set(number, readValue(r, adapters, depth + 1));
    }
    auto record = adapter->read(fields);
    if (!record)
        throw StoreDecodeError("the record of type id " + std::to_string(typeId) + " could not be built");
    return StoreValue::record(std::move(record));
}

// The record of a frame starts at depth 0, and each level of list, map or record adds one: a value
// at depth 64 is still read, one at 65 is refused.
StoreValue readValue(Reader &r, const AdapterRegistry &adapters, int depth)
{
    // Nesting this deep only comes from damaged or hostile input; stop before the stack does.
    if (depth > 64)
        throw StoreDecodeError("values are nested too deeply");
    const quint8 tag = r.u8();
    switch (tag) {
    case TagNull:
        return StoreValue::null();
    case TagInteger:
        return StoreValue::integer(r.integer());
    case TagReal:
        return StoreValue::real(r.f64());
    case TagBool:
        return StoreValue::boolean(r.u8() != 0);
    case TagText:
        return StoreValue::text(r.text());
    case TagBytes: {
        const quint32 n = r.u32();
        return StoreValue::bytes(QByteArray(r.take(n), n));
    }
    case TagIntegerList: {
        const quint32 n = r.count(8);
        QList<qint64> list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.append(r.integer());
        return StoreValue::integerList(std::move(list));
    }
    case TagRealList: {
        const quint32 n = r.count(8);
        QList<double> list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.append(r.f64());
        return StoreValue::realList(std::move(list));
    }
    case TagBoolList: {
        const quint32 n = r.count(1);
        QList<bool> list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.append(r.u8() != 0);
        return StoreValue::boolList(std::move(list));
    }
    case TagTextList: {
        // Even an empty text takes the 4 bytes of its length.
        const quint32 n = r.count(4);
        QStringList list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.append(r.text());
        return StoreValue::textList(std::move(list));
    }
    case TagList: {
        const quint32 n = r.count(1);
        StoreList list;
        list.reserve(n);
        for (quint32 i = 0; i < n; ++i)
            list.push_back(readValue(r, adapters, depth + 1));
        return StoreValue::list(std::move(list));
    }
    case TagMap: {
        // A key and a value take at least a tag byte each, hence 2.
        const quint32 n = r.count(2);
        StoreMap map;
        map.reserve(n);
        for (quint32 i = 0; i < n; ++i) {
            StoreValue key = readValue(r, adapters, depth + 1);
            StoreValue value = readValue(r, adapters, depth + 1);
            // Pairs keep the order of the file, and equal keys are not merged here.
            map.emplace_back(std::move(key), std::move(value));
        }
        return StoreValue::map(std::move(map));
    }
    // Read but not written here: putValue uses TagDateTime, which adds the UTC flag.
    case TagLocalDateTime: {
        const qint64 ms = r.integer();
        return StoreValue::dateTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime));
    }
    case TagDateTime: {
        const qint64 ms = r.integer();
        const bool utc = r.u8() != 0;
        return StoreValue::dateTime(QDateTime::fromMSecsSinceEpoch(ms, utc ? Qt::UTC : Qt::LocalTime));
    }
    default:
        if (tag >= TagFirstRecord)
            return readRecord(r, tag - TagFirstRecord, adapters, depth);
        throw StoreDecodeError("unsupported value tag " + std::to_string(tag));
    }
}

} // namespace

quint32 crc32(const char *data, qsizetype size)
{
    uLong crc = ::crc32(0L, Z_NULL, 0);
    while (size > 0) {
        // zlib takes the length as a uInt, so larger input goes through in pieces of at most 1
        // GiB, each continuing the checksum of the one before. Empty input gives 0.
        const uInt chunk = static_cast<uInt>(std::min<qsizetype>(size, 1 << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef *>(data), chunk);
        data += chunk;
        size -= chunk;
    }
    return static_cast<quint32>(crc);
}

// A null record writes nothing after the key, which is how decodeFrame recognises a delete.
Result<void> appendFrame(QByteArray &out, const BoxKey &key, const StoredObject *record,
                         const AdapterRegistry &adapters)
{
    // The buffer may already hold earlier frames of a batch. Each error path cuts back to this
    // point, so those frames stay and nothing of the failed one does.
    const qsizetype start = out.size();
    putU32(out, 0); // length, filled in below
    if (key.isNumber()) {
        putU8(out, 0);
        putU32(out, key.number());
    } else {
        const QByteArray utf8 = key.text().toUtf8();
        // The limit is on encoded bytes, not characters, because the key's length is stored in a
        // single byte.
        if (utf8.size() > MaxTextKeyBytes) {
            out.truncate(start);
            return makeError(Error::Kind::Usage,
                             QStringLiteral("A key may hold at most %1 bytes of UTF-8; this one has %2.")
                                 .arg(MaxTextKeyBytes)
                                 .arg(utf8.size()));
        }
        putU8(out, 1);
        putU8(out, static_cast<quint8>(utf8.size()));
        out.append(utf8);
    }
    if (record) {
        try {
            putRecord(out, *record, adapters);
        } catch (const EncodeError &e) {
            // Part of the record may have been appended before the throw.
            out.truncate(start);
            return makeError(Error::Kind::Usage, e.message);
        } catch (const StoreEncodeError &e) {
            out.truncate(start);
            return makeError(Error::Kind::Usage, QString::fromUtf8(e.what()));
        }
    }
    // The length counts itself and the checksum still to come. Deleting the number key 7 gives 4 +
    // 1 + 4 = 9 bytes so far, so 13 is stored.
    const quint32 length = static_cast<quint32>(out.size() - start + 4);
    qToLittleEndian(length, out.data() + start);
    // Has to follow the line above: the checksum covers the length field too.
    putU32(out, crc32(out.constData() + start, out.size() - start));
    return {};
}

// Returns the frame's length, which leads the caller to the next one. Nothing is returned for a
// frame that is cut short as well as for a damaged one.
std::optional<quint32> checkFrame(const char *data, qsizetype size, qsizetype offset)
{
    if (size - offset < 4)
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(data + offset);
    // Both bounds are tested before the length is used to find the checksum, or a damaged one
    // would lead outside the data. A frame that ends exactly where the data does is accepted.
    if (length < MinFrameLength || length > static_cast<quint64>(size - offset))
        return std::nullopt;
    const quint32 stored = qFromLittleEndian<quint32>(data + offset + length - 4);
    if (crc32(data + offset, length - 4) != stored)
        return std::nullopt;
    return length;
}

DecodedFrame decodeFrame(const char *frame, quint32 length, const AdapterRegistry &adapters)
{
    // Leaves out the length in front and the checksum behind: of a 13-byte frame the reader sees 5
    // bytes, the key kind and a 32-bit number.
    Reader r(frame + 4, frame + length - 4);
    const quint8 kind = r.u8();
    std::optional<BoxKey> key;
    if (kind == 0) {
        key = BoxKey(r.u32());
    } else if (kind == 1) {
        const quint8 n = r.u8();
        key = BoxKey(Reader::utf8(r.take(n), n));
    } else {
        throw StoreDecodeError("unknown key kind " + std::to_string(kind));
    }
    if (r.atEnd())
        return DecodedFrame{*key, nullptr};
    const StoreValue value = readValue(r, adapters, 0);
    // Leftover bytes mean the value was not read the way it was written, so the frame is refused
    // even though a value came out.
    if (!r.atEnd())
        throw StoreDecodeError("a frame holds bytes after its value");
    // A null value is refused as well; passed on as a null record it would look like a delete.
    if (value.type() != StoreValue::Type::Record || !value.toRecord())
        throw StoreDecodeError("a frame holds a value that is not a record");
    return DecodedFrame{*key, value.toRecord()};
}

} // namespace tavrix::FrameCodec
