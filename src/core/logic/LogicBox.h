#pragma once

#include "core/storage/RecordStoreHelper.h"
#include "platform/common/CoroutineLog.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QLoggingCategory>
#include <QString>

#include <memory>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcLogic)

namespace tavrix {

// The box of a data service logic. A logic keeps its box once open; every operation asks
// for it through open(), which opens it when that has not happened yet (or failed
// before), so a logic whose box cannot be opened answers each call with a clear error
// instead of reaching into nothing.
template<typename T>
class LogicBox {
public:
    explicit LogicBox(QString name)
        : m_name(std::move(name))
    {
    }

    const QString &name() const { return m_name; }
    bool isOpen() const { return m_box.isValid(); }

    QCoro::Task<Result<Box<T>>> open()
    {
        // A copy on purpose: GCC 12 moves a member named in co_return out of the object,
        // which would leave the logic without its box after the first call.
        if (m_box.isValid())
            co_return Box<T>(m_box);
        auto opened = co_await RecordStoreHelper::instance().openBox<T>(m_name);
        if (!opened) {
            coWarning(lcLogic).noquote() << "The box" << m_name << "cannot be opened:" << opened.error().message;
            co_return makeError(opened.error().kind,
                                QStringLiteral("The data \"%1\" is not available: %2").arg(m_name, opened.error().message));
        }
        m_box = opened.value();
        co_return Box<T>(m_box);
    }

    // Writes the record under key. With a version, the record carries it when written;
    // when the write fails the record gets its old version back.
    QCoro::Task<Result<void>> put(QString key, std::shared_ptr<T> record, std::optional<qint64> version = std::nullopt)
    {
        if (!record)
            co_return makeError(Error::Kind::Usage, QStringLiteral("No record was given."));
        auto box = co_await open();
        if (!box)
            co_return box.error();
        std::optional<qint64> previous;
        if constexpr (requires(T & t) { t.version = qint64(); }) {
            if (version) {
                previous = record->version;
                record->version = *version;
            }
        }
        Result<void> written = co_await box->put(std::move(key), record);
        if constexpr (requires(T & t) { t.version = qint64(); }) {
            if (!written && previous)
                record->version = *previous;
        }
        co_return written;
    }

    QCoro::Task<Result<void>> remove(QString key)
    {
        auto box = co_await open();
        if (!box)
            co_return box.error();
        co_return co_await box->remove(std::move(key));
    }

    // The records the box holds now (open or not), as a value.
    const Box<T> &box() const { return m_box; }

    // Every stored record in key order; nothing while the box is not open.
    QList<std::shared_ptr<T>> values() const { return m_box.isValid() ? m_box.values() : QList<std::shared_ptr<T>>(); }

private:
    QString m_name;
    Box<T> m_box;
};

// The first record of a list whose id field equals id, or null.
template<typename T, typename Field>
std::shared_ptr<T> findById(const QList<std::shared_ptr<T>> &list, const QString &id, Field T::*field)
{
    for (const auto &record : list) {
        if (record && record.get()->*field == id)
            return record;
    }
    return nullptr;
}

// The pace of a bulk write (an import, a restore of many records): after each record or
// batch the writer asks pause(), which lets the event loop turn once the write has held
// it for a slice, so that the window keeps answering however many records there are.
class BulkWriteSlice {
public:
    static constexpr qint64 SliceMs = 8;

    BulkWriteSlice() { m_since.start(); }
    QCoro::Task<void> pause();

private:
    QElapsedTimer m_since;
};

// For init hooks that start work without waiting: a failure is only printed.
void logFailure(const char *what, const Result<void> &result);

// Runs a started task to its end without anyone waiting for it; prints a failure.
inline QCoro::Task<void> finishInBackground(const char *what, QCoro::Task<Result<void>> task)
{
    logFailure(what, co_await std::move(task));
}

} // namespace tavrix
