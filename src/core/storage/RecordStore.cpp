#include "RecordStore.h"

namespace tavrix {

RecordStore::RecordStore(QString folder, const AdapterRegistry &adapters)
    : m_folder(std::move(folder))
    , m_adapters(adapters)
{
}

RecordStore::~RecordStore()
{
    for (auto &box : m_boxes)
        box->close();
}

bool RecordStore::isBoxOpen(const QString &name) const
{
    return m_boxes.contains(name.toLower());
}

void RecordStore::closeBox(const QString &name)
{
    if (auto box = m_boxes.take(name.toLower()))
        box->close();
}

Result<std::shared_ptr<BoxBase>> RecordStore::openUntyped(const QString &name, std::type_index type)
{
    // Box names are compared without regard to case; the file stem is the lower-case name.
    const QString key = name.toLower();
    if (auto it = m_boxes.constFind(key); it != m_boxes.constEnd()) {
        if ((*it)->recordType() != type)
            return makeError(Error::Kind::Usage, QStringLiteral("The box %1 is already open with another record type.").arg(key));
        return *it;
    }
    if (!m_adapters.has(type))
        return makeError(Error::Kind::Usage, QStringLiteral("No adapter is registered for the records of the box %1.").arg(key));
    std::shared_ptr<BoxBase> box(new BoxBase(key, m_folder, type, m_adapters));
    if (auto opened = box->open(); !opened)
        return opened.error();
    m_boxes.insert(key, box);
    return box;
}

} // namespace tavrix
