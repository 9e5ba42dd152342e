// Feeds arbitrary bytes to the box-file parser as if they were read from disk. Every
// frame must either be rejected as damaged, decoded, or fail with a decoding error;
// nothing else (no crash, no read outside the buffer, no runaway allocation).
#include "core/storage/AdapterRegistry.h"
#include "core/storage/FrameCodec.h"

#include <cstddef>
#include <cstdint>

namespace {

// Accepts whatever fields a record body holds, so that every value tag is reached.
struct AnyRecord : tavrix::StoredObject {};

template<int Id>
struct AnyAdapter : tavrix::RecordAdapter<AnyRecord> {
    AnyAdapter()
        : RecordAdapter(Id)
    {
    }
    tavrix::StoreFields fields(const AnyRecord &) const override { return {}; }
    std::shared_ptr<AnyRecord> build(const tavrix::RecordFields &f) const override
    {
        (void)f.optionalText(0);
        return std::make_shared<AnyRecord>();
    }
};

struct StrictRecord : tavrix::StoredObject {};
struct StrictAdapter : tavrix::RecordAdapter<StrictRecord> {
    StrictAdapter()
        : RecordAdapter(1)
    {
    }
    tavrix::StoreFields fields(const StrictRecord &) const override { return {}; }
    std::shared_ptr<StrictRecord> build(const tavrix::RecordFields &f) const override
    {
        (void)f.text(0);
        (void)f.integer(1);
        (void)f.list(2);
        return std::make_shared<StrictRecord>();
    }
};

const tavrix::AdapterRegistry &registry()
{
    static tavrix::AdapterRegistry r = [] {
        tavrix::AdapterRegistry reg;
        (void)reg.registerAdapter<AnyAdapter<0>>();
        (void)reg.registerAdapter<StrictAdapter>();
        return reg;
    }();
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    const auto length = static_cast<qsizetype>(size);
    qsizetype offset = 0;
    while (offset < length) {
        const auto frame = tavrix::FrameCodec::checkFrame(bytes, length, offset);
        if (!frame)
            break;
        try {
            (void)tavrix::FrameCodec::decodeFrame(bytes + offset, *frame, registry());
        } catch (const tavrix::StoreDecodeError &) {
            break;
        }
        offset += *frame;
    }
    return 0;
}
