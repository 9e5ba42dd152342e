#include "StoredObject.h"

#include "BoxBase.h"

namespace tavrix {

QCoro::Task<Result<void>> StoredObject::save()
{
    auto owner = m_box.lock();
    if (!owner || !m_key)
        co_return makeError(Error::Kind::Usage, QStringLiteral("The record was never stored."));
    co_return co_await owner->putObject(*m_key, shared_from_this());
}

} // namespace tavrix
