#pragma once

#include <QString>
#include <QtGlobal>

#include <variant>

namespace tavrix {

// The key of a record in a box: an unsigned 32-bit number or a text. This program writes
// only text keys, but the file format has both and both must be read.
class BoxKey {
public:
    BoxKey(quint32 number)
        : m_key(number)
    {
    }
    BoxKey(QString text)
        : m_key(std::move(text))
    {
    }
    BoxKey(const char *text)
        : m_key(QString::fromUtf8(text))
    {
    }

    bool isNumber() const { return m_key.index() == 0; }
    quint32 number() const { return std::get<0>(m_key); }
    const QString &text() const { return std::get<1>(m_key); }

    // For messages only.
    QString toString() const { return isNumber() ? QString::number(number()) : text(); }

    // Numbers before texts; numbers by value; texts by UTF-16 code units, so a key that
    // is a prefix of another comes first.
    friend bool operator<(const BoxKey &a, const BoxKey &b)
    {
        if (a.isNumber() != b.isNumber())
            return a.isNumber();
        if (a.isNumber())
            return a.number() < b.number();
        return QStringView(a.text()).compare(QStringView(b.text()), Qt::CaseSensitive) < 0;
    }
    friend bool operator==(const BoxKey &a, const BoxKey &b) { return a.m_key == b.m_key; }

private:
    std::variant<quint32, QString> m_key;
};

} // namespace tavrix
