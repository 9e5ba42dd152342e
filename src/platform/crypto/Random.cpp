#include "Random.h"

#include <QUuid>

#include <openssl/rand.h>

#include <climits>

namespace tavrix::crypto {

QByteArray randomBytes(qsizetype count)
{
    if (count <= 0)
        return {};
    Q_ASSERT(count <= INT_MAX);
    QByteArray bytes(count, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        qFatal("tavrix.crypto: the system random source failed");
    return bytes;
}

QString uuidV4()
{
    QByteArray bytes = randomBytes(16);
    bytes[6] = char((uchar(bytes[6]) & 0x0F) | 0x40); // version 4
    bytes[8] = char((uchar(bytes[8]) & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

} // namespace tavrix::crypto
