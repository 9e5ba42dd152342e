#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace tavrix {

// A JSON value whose objects keep their members in the order they were made. The JSON
// forms of the records list their keys in a fixed order, and QJsonObject sorts keys, so
// records write through this and read through QJsonDocument. Immutable once made; copies
// share their array and object data.
class OrderedJson {
public:
    using Member = std::pair<QString, OrderedJson>;
    using Members = std::vector<Member>;
    using Items = std::vector<OrderedJson>;

    enum class Type { Null,
                      Bool,
                      Integer,
                      Real,
                      String,
                      Array,
                      Object };

    OrderedJson() = default; // null
    OrderedJson(std::nullptr_t) {}
    OrderedJson(bool v)
        : m_data(v)
    {
    }
    OrderedJson(int v)
        : m_data(qint64(v))
    {
    }
    OrderedJson(qint64 v)
        : m_data(v)
    {
    }
    OrderedJson(double v)
        : m_data(v)
    {
    }
    OrderedJson(QString v)
        : m_data(std::move(v))
    {
    }
    OrderedJson(const char *v)
        : m_data(QString::fromUtf8(v))
    {
    }

    template<typename T>
    OrderedJson(const std::optional<T> &v)
        : OrderedJson(v ? OrderedJson(*v) : OrderedJson())
    {
    }

    static OrderedJson array(Items items);
    static OrderedJson object(Members members);

    Type type() const { return static_cast<Type>(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isObject() const { return type() == Type::Object; }
    bool isArray() const { return type() == Type::Array; }

    // Each accessor requires the matching type().
    bool toBool() const { return std::get<1>(m_data); }
    qint64 toInteger() const { return std::get<2>(m_data); }
    double toReal() const { return std::get<3>(m_data); }
    const QString &toString() const { return std::get<4>(m_data); }
    const Items &items() const { return *std::get<5>(m_data); }
    const Members &members() const { return *std::get<6>(m_data); }

    // The member of that name in an object, or nullptr.
    const OrderedJson *member(QStringView name) const;

    // JSON text in UTF-8: compact, with no spaces or line breaks; characters outside ASCII
    // written as themselves, control characters escaped.
    QByteArray toJsonText() const;

    QJsonValue toQJsonValue() const;
    // For an object; an empty QJsonObject for any other value.
    QJsonObject toQJsonObject() const;

private:
    using Data = std::variant<std::monostate, bool, qint64, double, QString, std::shared_ptr<const Items>,
                              std::shared_ptr<const Members>>;
    explicit OrderedJson(Data data)
        : m_data(std::move(data))
    {
    }
    void write(QByteArray &out) const;

    Data m_data;
};

} // namespace tavrix
