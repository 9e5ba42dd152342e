#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <variant>
#include <vector>

namespace tavrix {

class StoredObject;
class StoreValue;

using StoreList = std::vector<StoreValue>;
using StoreMap = std::vector<std::pair<StoreValue, StoreValue>>; // in the map's own order

// One value of a record field as the box file holds it: the tagged values of the file
// format, with records of registered types among them. Immutable once made; copies share
// their list and map data.
class StoreValue {
public:
    enum class Type {
        Null,
        Integer,
        Real,
        Bool,
        Text,
        Bytes,
        IntegerList,
        RealList,
        BoolList,
        TextList,
        List,
        Map,
        DateTime,
        Record,
    };

    StoreValue() = default;

    static StoreValue null() { return {}; }
    static StoreValue integer(qint64 v) { return StoreValue(Data(std::in_place_index<1>, v)); }
    static StoreValue real(double v) { return StoreValue(Data(std::in_place_index<2>, v)); }
    static StoreValue boolean(bool v) { return StoreValue(Data(std::in_place_index<3>, v)); }
    static StoreValue text(QString v) { return StoreValue(Data(std::in_place_index<4>, std::move(v))); }
    static StoreValue bytes(QByteArray v) { return StoreValue(Data(std::in_place_index<5>, std::move(v))); }
    static StoreValue integerList(QList<qint64> v) { return StoreValue(Data(std::in_place_index<6>, std::move(v))); }
    static StoreValue realList(QList<double> v) { return StoreValue(Data(std::in_place_index<7>, std::move(v))); }
    static StoreValue boolList(QList<bool> v) { return StoreValue(Data(std::in_place_index<8>, std::move(v))); }
    static StoreValue textList(QStringList v) { return StoreValue(Data(std::in_place_index<9>, std::move(v))); }
    static StoreValue list(StoreList v);
    static StoreValue map(StoreMap v);
    static StoreValue dateTime(QDateTime v) { return StoreValue(Data(std::in_place_index<12>, std::move(v))); }
    static StoreValue record(std::shared_ptr<StoredObject> v) { return StoreValue(Data(std::in_place_index<13>, std::move(v))); }

    // Nullable helpers for fields whose value may be absent.
    static StoreValue optionalText(const std::optional<QString> &v) { return v ? text(*v) : null(); }
    static StoreValue optionalInteger(const std::optional<qint64> &v) { return v ? integer(*v) : null(); }
    static StoreValue optionalBoolean(const std::optional<bool> &v) { return v ? boolean(*v) : null(); }
    static StoreValue optionalDateTime(const std::optional<QDateTime> &v) { return v ? dateTime(*v) : null(); }

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }

    // Each accessor requires the matching type().
    qint64 toInteger() const { return std::get<1>(m_data); }
    double toReal() const { return std::get<2>(m_data); }
    bool toBool() const { return std::get<3>(m_data); }
    const QString &toText() const { return std::get<4>(m_data); }
    const QByteArray &toBytes() const { return std::get<5>(m_data); }
    const QList<qint64> &toIntegerList() const { return std::get<6>(m_data); }
    const QList<double> &toRealList() const { return std::get<7>(m_data); }
    const QList<bool> &toBoolList() const { return std::get<8>(m_data); }
    const QStringList &toTextList() const { return std::get<9>(m_data); }
    const StoreList &toList() const { return *std::get<10>(m_data); }
    const StoreMap &toMap() const { return *std::get<11>(m_data); }
    const QDateTime &toDateTime() const { return std::get<12>(m_data); }
    const std::shared_ptr<StoredObject> &toRecord() const { return std::get<13>(m_data); }

    static const char *typeName(Type type);

private:
    using Data = std::variant<std::monostate, qint64, double, bool, QString, QByteArray, QList<qint64>,
                              QList<double>, QList<bool>, QStringList, std::shared_ptr<const StoreList>,
                              std::shared_ptr<const StoreMap>, QDateTime, std::shared_ptr<StoredObject>>;
    explicit StoreValue(Data data)
        : m_data(std::move(data))
    {
    }

    Data m_data;
};

} // namespace tavrix
