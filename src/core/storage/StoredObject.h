#pragma once

#include "BoxKey.h"
#include "platform/common/Result.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

class BoxBase;

// Base of every record type. Once a record has been put into a box, or read from one, it
// knows that box and its key, and save() writes it back there. Boxes hand out the stored
// objects themselves, so a field changed here is seen by every reader at once and reaches
// the file only when the record is saved or put again. Records are always held by
// std::shared_ptr (make them with std::make_shared).
class StoredObject : public std::enable_shared_from_this<StoredObject> {
public:
    StoredObject() = default;
    // A copy is never stored, but it keeps the texts the original keeps (below): a copy
    // edited and put back must not lose them.
    StoredObject(const StoredObject &other)
        : std::enable_shared_from_this<StoredObject>()
        , m_kept(other.m_kept)
    {
    }
    StoredObject &operator=(const StoredObject &) { return *this; }
    virtual ~StoredObject() = default;

    bool isInBox() const { return !m_box.expired(); }
    std::shared_ptr<BoxBase> box() const { return m_box.lock(); }
    std::optional<BoxKey> key() const { return isInBox() ? m_key : std::nullopt; }

    // Puts the record again under its own key in its own box; fails when it was never stored.
    QCoro::Task<Result<void>> save();

    // A field text the record was read with and cannot show (a sealed secret that does not
    // open under this run's key). The adapter writes `stored` back unchanged as long as
    // the field still holds `readAs`, so the value survives, byte for byte, until a new
    // one is entered.
    struct KeptText {
        QString stored;
        QString readAs;
    };
    void keepText(int field, KeptText text) { m_kept.insert(field, std::move(text)); }
    const KeptText *keptText(int field) const
    {
        const auto it = m_kept.constFind(field);
        return it == m_kept.constEnd() ? nullptr : &*it;
    }
    bool hasKeptText(int field) const { return m_kept.contains(field); }
    // The kept texts of another record of the same type, for a record built anew in place
    // of it (an edit form).
    void keepTextsOf(const StoredObject &other) { m_kept = other.m_kept; }

private:
    friend class BoxBase;
    std::weak_ptr<BoxBase> m_box;
    std::optional<BoxKey> m_key;
    QHash<int, KeptText> m_kept;
};

} // namespace tavrix
