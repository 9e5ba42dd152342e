#pragma once

#include "StoreValue.h"
#include "StoredObject.h"

#include <QHash>

#include <bitset>
#include <memory>
#include <optional>
#include <stdexcept>
#include <typeindex>
#include <utility>
#include <vector>

namespace tavrix {

// Raised while a frame's content is decoded; caught by the box that is opening.
class StoreDecodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised by an adapter that cannot write a record (a secret with no key to seal it, a
// value of a kind the field cannot hold); the write fails with it and nothing reaches the
// file. The message must not carry a field's value.
class StoreEncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The fields of one record, in the order its adapter writes them.
using StoreFields = std::vector<std::pair<quint8, StoreValue>>;

// The fields read from one record body, by field number. A missing field reads as null;
// the typed getters raise StoreDecodeError where the record type cannot accept what is
// there (a non-nullable field null or missing, or of another type).
class RecordFields {
public:
    // Room for that many fields, as the record body announces them.
    void reserve(std::size_t count) { m_fields.reserve(count); }
    void set(quint8 number, StoreValue value);
    StoreValue value(quint8 number) const;

    QString text(quint8 n) const;
    std::optional<QString> optionalText(quint8 n) const;
    qint64 integer(quint8 n) const;
    std::optional<qint64> optionalInteger(quint8 n) const;
    double real(quint8 n) const;
    bool boolean(quint8 n) const;
    std::optional<bool> optionalBoolean(quint8 n) const;
    QDateTime dateTime(quint8 n) const;
    std::optional<QDateTime> optionalDateTime(quint8 n) const;
    // A list of any stored form (typed or general); null reads as empty only when nullable.
    StoreList list(quint8 n) const;
    std::optional<StoreList> optionalList(quint8 n) const;
    QStringList textList(quint8 n) const;
    StoreMap map(quint8 n) const;

    template<typename T>
    std::shared_ptr<T> record(quint8 n) const
    {
        auto r = std::dynamic_pointer_cast<T>(require(n, StoreValue::Type::Record).toRecord());
        if (!r)
            throw StoreDecodeError("field " + std::to_string(n) + " holds a record of another type");
        return r;
    }

private:
    const StoreValue *find(quint8 n) const;
    const StoreValue &require(quint8 n, StoreValue::Type type) const;
    // By field number, a later field of the same number in place of the earlier. Numbers
    // are small and dense, so a slot per number beats a hash table made for each of ten
    // thousand records as a box opens.
    std::vector<StoreValue> m_fields;
    std::bitset<256> m_present;
};

// Writes and reads records of one type as record bodies under tag 32 + type id.
class TypeAdapter {
public:
    explicit TypeAdapter(int typeId)
        : m_typeId(typeId)
    {
    }
    virtual ~TypeAdapter() = default;

    int typeId() const { return m_typeId; }
    virtual std::type_index recordType() const = 0;
    virtual bool handles(const StoredObject &object) const = 0;
    virtual StoreFields write(const StoredObject &object) const = 0;
    virtual std::shared_ptr<StoredObject> read(const RecordFields &fields) const = 0;

private:
    int m_typeId;
};

// The adapter of one record type T: fields() lists every field in field-table order,
// build() makes a record from what was read.
template<typename T>
class RecordAdapter : public TypeAdapter {
public:
    using TypeAdapter::TypeAdapter;

    std::type_index recordType() const final { return typeid(T); }
    bool handles(const StoredObject &object) const final { return typeid(object) == typeid(T); }
    StoreFields write(const StoredObject &object) const final { return fields(static_cast<const T &>(object)); }
    std::shared_ptr<StoredObject> read(const RecordFields &f) const final { return build(f); }

protected:
    virtual StoreFields fields(const T &record) const = 0;
    virtual std::shared_ptr<T> build(const RecordFields &fields) const = 0;
};

} // namespace tavrix
