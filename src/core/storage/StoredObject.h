#pragma once

#include "BoxKey.h"
#include "platform/common/Result.h"

#include <QCoroTask>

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
    StoredObject(const StoredObject &) : std::enable_shared_from_this<StoredObject>() {}
    StoredObject &operator=(const StoredObject &) { return *this; } // a copy is never stored
    virtual ~StoredObject() = default;

    bool isInBox() const { return !m_box.expired(); }
    std::shared_ptr<BoxBase> box() const { return m_box.lock(); }
    std::optional<BoxKey> key() const { return isInBox() ? m_key : std::nullopt; }

    // Puts the record again under its own key in its own box; fails when it was never stored.
    QCoro::Task<Result<void>> save();

private:
    friend class BoxBase;
    std::weak_ptr<BoxBase> m_box;
    std::optional<BoxKey> m_key;
};

} // namespace tavrix
