#pragma once

#include "AdapterRegistry.h"
#include "RecordAdapter.h"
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

// A frame's content as taken from its record: what goes into the file even if the record
// changes meanwhile. Texts are implicitly shared copies, so a frame without records of
// its own (see holdsRecords) may be encoded on another thread.
struct PreparedFrame {
    struct Record {
        quint8 typeId = 0;
        StoreFields fields;
    };
    BoxKey key;
    std::optional<Record> record; // absent in a delete frame
};

// Takes the frame for the key from the record (a delete frame without one). Fails for a
// text key over 255 bytes, a record of an unregistered type, or one its adapter refuses.
Result<PreparedFrame> prepareFrame(const BoxKey &key, const StoredObject *record, const AdapterRegistry &adapters);
// Whether a field holds a record of its own, read from the live object as it is encoded.
bool holdsRecords(const PreparedFrame &frame);
// At most how many bytes the frame takes in the file; for a frame without records of
// its own (see holdsRecords).
qsizetype sizeBound(const PreparedFrame &frame);
// Appends the prepared frame; nested records are encoded from their live objects. Fails,
// appending nothing, where a nested record's type is unregistered or its adapter refuses.
Result<void> appendPrepared(QByteArray &out, const PreparedFrame &frame, const AdapterRegistry &adapters);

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
