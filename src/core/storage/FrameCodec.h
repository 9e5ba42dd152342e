#pragma once

#include "AdapterRegistry.h"
#include "BoxKey.h"
#include "platform/common/Result.h"

#include <QByteArray>

#include <memory>
#include <optional>

namespace tavrix {

// The box file format: a headerless sequence of frames, little-endian throughout.
//   length u32 (whole frame, checksum included, >= 8) | key kind u8 (0 number, 1 text) |
//   key (u32, or u8 n + n bytes UTF-8) | tagged value (absent in a delete frame) |
//   CRC-32 u32 of everything before it.
namespace FrameCodec {

constexpr quint32 MinFrameLength = 8;
constexpr int MaxTextKeyBytes = 255;

enum Tag : quint8 {
    TagNull = 0,
    TagInteger = 1,
    TagReal = 2,
    TagBool = 3,
    TagText = 4,
    TagBytes = 5,
    TagIntegerList = 6,
    TagRealList = 7,
    TagBoolList = 8,
    TagTextList = 9,
    TagList = 10,
    TagMap = 11,
    TagRecordRefs = 12,
    TagLocalDateTime = 16,
    TagBigInteger = 17,
    TagDateTime = 18,
    TagFirstRecord = 32,
};

quint32 crc32(const char *data, qsizetype size);

// Appends one frame for the key: a value frame when record is given, else a delete frame.
// Fails, appending nothing, for a text key over 255 bytes or a value of an unregistered type.
Result<void> appendFrame(QByteArray &out, const BoxKey &key, const StoredObject *record,
                         const AdapterRegistry &adapters);

// Whether a whole, intact frame starts at offset: its length if so.
std::optional<quint32> checkFrame(const char *data, qsizetype size, qsizetype offset);

struct DecodedFrame {
    BoxKey key;
    std::shared_ptr<StoredObject> record; // null for a delete frame
};

// Decodes an intact frame (see checkFrame). Throws StoreDecodeError when its content
// cannot be decoded.
DecodedFrame decodeFrame(const char *frame, quint32 length, const AdapterRegistry &adapters);

} // namespace FrameCodec
} // namespace tavrix
