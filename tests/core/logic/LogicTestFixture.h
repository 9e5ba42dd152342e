#pragma once

#include "core/model/registry/RecordAdapters.h"
#include "core/reactive/ServiceContainer.h"
#include "core/storage/RecordStoreHelper.h"
#include "platform/secrets/MasterKey.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace tavrix::test {

// A fresh program state per test: an empty data folder with the record store of the
// running program in it, the adapters registered and the master key ready, an empty
// service container.
class LogicTestFixture {
public:
    // Once per test executable.
    static bool prepareProcess()
    {
        const auto registered = registerRecordAdapters(RecordStoreHelper::instance().adapters());
        if (!registered) {
            qWarning() << registered.error().message;
            return false;
        }
        const auto key = QCoro::waitFor(secrets::MasterKey::instance().init());
        if (!key)
            qWarning() << key.error().message;
        return key.ok();
    }

    bool start()
    {
        ServiceContainer::instance().clear();
        m_dir.emplace();
        if (!m_dir->isValid())
            return false;
        RecordStoreHelper::instance().initStore(m_dir->path());
        return true;
    }

    // A restart of the program on the same data folder: every logic is dropped, the
    // boxes are closed, a new store is opened.
    void restart()
    {
        ServiceContainer::instance().clear();
        RecordStoreHelper::instance().initStore(m_dir->path());
    }

    void stop() { ServiceContainer::instance().clear(); }

    QString folder() const { return m_dir->path(); }

    template<typename T>
    Box<T> box(const QString &name)
    {
        auto opened = QCoro::waitFor(RecordStoreHelper::instance().openBox<T>(name));
        return opened ? opened.value() : Box<T>();
    }

private:
    std::optional<QTemporaryDir> m_dir;
};

// Waits for a task of a logic and fails the test when it reports a failure.
#define TVX_OK(task)                                                                                  \
    do {                                                                                              \
        const auto tvxResult = QCoro::waitFor(task);                                                  \
        QVERIFY2(tvxResult.ok(), qPrintable(tvxResult.ok() ? QString() : tvxResult.error().message)); \
    } while (false)

} // namespace tavrix::test
