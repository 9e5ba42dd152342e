#include "RecordStoreHelper.h"

namespace tavrix {

RecordStoreHelper &RecordStoreHelper::instance()
{
    static RecordStoreHelper helper;
    return helper;
}

void RecordStoreHelper::initStore(const QString &folder)
{
    m_store = std::make_unique<RecordStore>(folder, m_adapters);
}

} // namespace tavrix
