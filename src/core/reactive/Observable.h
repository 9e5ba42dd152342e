#pragma once

#include <QList>
#include <QMap>
#include <QObject>

#include <concepts>
#include <utility>

namespace tavrix {

// The one signal every observable value carries. moc cannot see templates, so the typed
// observables below derive from this plain QObject; views connect to `changed` and read
// the value again.
class ObservableBase : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Tells the observers that the value changed, also after a change made in place.
    void notify() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();
};

// One observable value. Setting an equal value is not a change; a record changed in
// place is announced with notify().
template<typename T>
class Observable : public ObservableBase {
public:
    Observable() = default;
    explicit Observable(T initial)
        : m_value(std::move(initial))
    {
    }

    const T &value() const { return m_value; }

    void set(T value)
    {
        if constexpr (std::equality_comparable<T>) {
            if (m_value == value)
                return;
        }
        m_value = std::move(value);
        notify();
    }

private:
    T m_value{};
};

// An observable list. Every change notifies, a whole replacement included, even when
// the new contents equal the old: lists are snapshots reloaded after each change.
template<typename T>
class ObservableList : public ObservableBase {
public:
    using const_iterator = typename QList<T>::const_iterator;

    const QList<T> &value() const { return m_items; }
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const T &at(qsizetype i) const { return m_items.at(i); }
    const_iterator begin() const { return m_items.cbegin(); }
    const_iterator end() const { return m_items.cend(); }

    void set(QList<T> items)
    {
        m_items = std::move(items);
        notify();
    }
    void append(T item)
    {
        m_items.append(std::move(item));
        notify();
    }
    void removeAt(qsizetype i)
    {
        m_items.removeAt(i);
        notify();
    }
    void clear()
    {
        m_items.clear();
        notify();
    }

private:
    QList<T> m_items;
};

// An observable map in key order.
template<typename K, typename V>
class ObservableMap : public ObservableBase {
public:
    const QMap<K, V> &value() const { return m_map; }
    qsizetype size() const { return m_map.size(); }
    bool isEmpty() const { return m_map.isEmpty(); }
    bool contains(const K &key) const { return m_map.contains(key); }
    V value(const K &key, const V &fallback = V()) const { return m_map.value(key, fallback); }
    QList<K> keys() const { return m_map.keys(); }

    void set(QMap<K, V> map)
    {
        m_map = std::move(map);
        notify();
    }
    void insert(const K &key, V value)
    {
        m_map.insert(key, std::move(value));
        notify();
    }
    // Removes the key; notifies only when it was there.
    bool remove(const K &key)
    {
        if (m_map.remove(key) == 0)
            return false;
        notify();
        return true;
    }
    void clear()
    {
        m_map.clear();
        notify();
    }

private:
    QMap<K, V> m_map;
};

} // namespace tavrix
