#pragma once

// Hand-made box bytes and a small reader of them, so tests can state the file format
// byte by byte instead of trusting the code under test to describe itself.

#include "core/storage/FrameCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <utility>
#include <vector>

namespace rawbox {

inline QByteArray u32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

inline QByteArray f64(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    qToLittleEndian(bits, b);
    return QByteArray(b, 8);
}

inline QByteArray nullV() { return QByteArray(1, '\0'); }
inline QByteArray intV(qint64 v) { return QByteArray(1, '\x01') + f64(double(v)); }
inline QByteArray boolV(bool v) { return QByteArray(1, '\x03') + QByteArray(1, v ? '\x01' : '\0'); }
inline QByteArray textV(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return QByteArray(1, '\x04') + u32(quint32(utf8.size())) + utf8;
}
inline QByteArray dateV(qint64 msecs, bool utc)
{
    return QByteArray(1, '\x12') + f64(double(msecs)) + QByteArray(1, utc ? '\x01' : '\0');
}

using Fields = std::vector<std::pair<quint8, QByteArray>>;

inline QByteArray recordV(int typeId, const Fields &fields)
{
    QByteArray out(1, char(32 + typeId));
    out.append(char(fields.size()));
    for (const auto &[number, value] : fields) {
        out.append(char(number));
        out.append(value);
    }
    return out;
}

inline QByteArray frame(const QString &key, const QByteArray &value)
{
    const QByteArray k = key.toUtf8();
    QByteArray body = QByteArray(1, '\x01') + QByteArray(1, char(k.size())) + k + value;
    QByteArray out = u32(quint32(body.size() + 8)) + body;
    return out + u32(tavrix::FrameCodec::crc32(out.constData(), out.size()));
}

struct Field {
    quint8 number = 0;
    quint8 tag = 0;
    QByteArray value; // the tagged value, tag byte included
};

struct Frame {
    QString key;
    quint8 recordTag = 0;
    QList<Field> fields;
    QByteArray bytes;
};

// Length of the tagged value at p, for the tags this program writes.
inline qsizetype valueLength(const char *p)
{
    const auto tag = quint8(*p);
    switch (tag) {
    case 0: return 1;
    case 1:
    case 2: return 9;
    case 3: return 2;
    case 4: return 5 + qFromLittleEndian<quint32>(p + 1);
    case 18: return 10;
    case 10: {
        const quint32 n = qFromLittleEndian<quint32>(p + 1);
        qsizetype len = 5;
        for (quint32 i = 0; i < n; ++i)
            len += valueLength(p + len);
        return len;
    }
    case 11: {
        const quint32 n = qFromLittleEndian<quint32>(p + 1);
        qsizetype len = 5;
        for (quint32 i = 0; i < 2 * n; ++i)
            len += valueLength(p + len);
        return len;
    }
    default: {
        Q_ASSERT(tag >= 32);
        const auto count = quint8(p[1]);
        qsizetype len = 2;
        for (int i = 0; i < count; ++i)
            len += 1 + valueLength(p + len + 1);
        return len;
    }
    }
}

// The frames of a box file with text keys, each with the fields of its record.
inline QList<Frame> frames(const QByteArray &file)
{
    QList<Frame> out;
    qsizetype offset = 0;
    while (offset + 4 <= file.size()) {
        const quint32 length = qFromLittleEndian<quint32>(file.constData() + offset);
        const char *p = file.constData() + offset;
        Frame f;
        f.bytes = file.mid(offset, length);
        const auto keyLength = quint8(p[5]);
        f.key = QString::fromUtf8(p + 6, keyLength);
        const char *value = p + 6 + keyLength;
        if (value < p + length - 4) {
            f.recordTag = quint8(value[0]);
            const auto count = quint8(value[1]);
            const char *q = value + 2;
            for (int i = 0; i < count; ++i) {
                Field field;
                field.number = quint8(q[0]);
                field.tag = quint8(q[1]);
                const qsizetype len = valueLength(q + 1);
                field.value = QByteArray(q + 1, len);
                f.fields.append(field);
                q += 1 + len;
            }
        }
        out.append(f);
        offset += length;
    }
    return out;
}

inline QList<int> numbers(const Frame &f)
{
    QList<int> out;
    for (const Field &field : f.fields)
        out.append(field.number);
    return out;
}

inline const Field *field(const Frame &f, int number)
{
    for (const Field &field : f.fields) {
        if (field.number == number)
            return &field;
    }
    return nullptr;
}

} // namespace rawbox
