#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace tavrix {

// What went wrong, in a form callers can branch on. The message is for the console
// or, where it is written for the user, for a toast; it never carries a secret.
struct Error {
    enum class Kind {
        FileSystem, // a file could not be opened, locked, written or renamed
        Decode,     // bytes from outside did not have the expected form
        Usage,      // the caller broke a rule of the API (wrong key, unknown type, ...)
        Network,    // a connection could not be made or broke
        Auth,       // a log-in was refused
        Cancelled,  // the user or the caller stopped the work
        Remote,     // the peer answered with an error of its own
        Busy,       // another process holds the resource (a box locked by another Tavrix)
    };

    Kind kind = Kind::Usage;
    QString message;
};

// A value or an error. Kept deliberately small: enough to return failures by value
// instead of sentinels or exceptions across module boundaries.
template<typename T>
class [[nodiscard]] Result {
public:
    // Only for containers and awaiting helpers that need a default: it holds an error.
    Result()
        : m_data(std::in_place_index<1>, Error{Error::Kind::Usage, QStringLiteral("No result.")})
    {
    }
    Result(T value)
        : m_data(std::in_place_index<0>, std::move(value))
    {
    }
    Result(Error error)
        : m_data(std::in_place_index<1>, std::move(error))
    {
    }

    bool ok() const { return m_data.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_data); }
    const T &value() const & { return std::get<0>(m_data); }
    T &&value() && { return std::get<0>(std::move(m_data)); }
    const Error &error() const { return std::get<1>(m_data); }

    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }

private:
    std::variant<T, Error> m_data;
};

template<>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_ok(false)
    {
    }

    bool ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error &error() const { return m_error; }

private:
    Error m_error;
    bool m_ok = true;
};

inline Error makeError(Error::Kind kind, QString message)
{
    return Error{kind, std::move(message)};
}

} // namespace tavrix
