#pragma once

#include "AdapterRegistry.h"
#include "RecordStore.h"

#include <memory>

namespace tavrix {

// The one entry to the record store of the running program: the process-wide adapter
// registry and the store of the data folder chosen at start-up.
class RecordStoreHelper {
public:
    static RecordStoreHelper &instance();

    // The folder the boxes live in: "Tavrix" in a base folder. On Windows the base is the
    // current folder unless its path begins with "C:", then Documents; elsewhere there are
    // no drives and the base is always Documents, never a folder that depends on where the
    // program happened to be launched from.
    static QString dataFolderFor(const QString &currentFolder, const QString &documentsFolder, bool windows);
    static QString dataFolder();

    // Chooses the data folder by the rule above, prints it, and opens the store there.
    void initStore();
    // Opens the store in the given folder (tests). Adapters are registered before any box
    // is read.
    void initStore(const QString &folder);
    bool isInitialised() const { return m_store != nullptr; }
    RecordStore &store() { return *m_store; }

    AdapterRegistry &adapters() { return m_adapters; }

    template<typename T>
    QCoro::Task<Result<Box<T>>> openBox(QString name)
    {
        if (!m_store)
            co_return makeError(Error::Kind::Usage, QStringLiteral("The record store is not initialised."));
        co_return co_await m_store->openBox<T>(std::move(name));
    }

private:
    RecordStoreHelper() = default;

    AdapterRegistry m_adapters;
    std::unique_ptr<RecordStore> m_store;
};

} // namespace tavrix
