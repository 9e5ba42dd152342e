#pragma once

#include "core/storage/AdapterRegistry.h"
#include "core/storage/RecordAdapter.h"

#include <memory>

// A small record type for exercising the store on its own: a name and a number, the
// shape of a real record without any of their meaning.
struct TestRecord : tavrix::StoredObject {
    QString name;
    qint64 number = 0;
    TestRecord(QString n = {}, qint64 v = 0)
        : name(std::move(n))
        , number(v)
    {
    }
};

class TestRecordAdapter : public tavrix::RecordAdapter<TestRecord> {
public:
    TestRecordAdapter()
        : RecordAdapter(0)
    {
    }

protected:
    tavrix::StoreFields fields(const TestRecord &r) const override
    {
        return {{0, tavrix::StoreValue::text(r.name)}, {1, tavrix::StoreValue::integer(r.number)}};
    }
    std::shared_ptr<TestRecord> build(const tavrix::RecordFields &f) const override
    {
        return std::make_shared<TestRecord>(f.text(0), f.integer(1));
    }
};

inline void registerTestAdapter(tavrix::AdapterRegistry &registry)
{
    (void)registry.registerAdapter<TestRecordAdapter>();
}
