#pragma once

#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>

namespace tavrix {

// The process-wide registry of logics and states, one instance per type. Registering a
// type that is already there keeps the first instance and hands it back, so every page
// that registers a logic gets the same one. A type with an onInit() member has it run
// once, when its first instance is registered. Everything runs on the UI thread.
class ServiceContainer {
public:
    static ServiceContainer &instance();

    template<typename T>
    std::shared_ptr<T> put(std::shared_ptr<T> service)
    {
        if (auto existing = find<T>())
            return existing;
        if (!service)
            return nullptr;
        // Stored before onInit runs, so an init hook that looks itself up finds itself.
        m_services[std::type_index(typeid(T))] = service;
        if constexpr (requires(T & t) { t.onInit(); })
            service->onInit();
        return service;
    }

    // Registers a new T only when none is registered; the constructor does not run otherwise.
    template<typename T>
    std::shared_ptr<T> ensure()
    {
        if (auto existing = find<T>())
            return existing;
        return put(std::make_shared<T>());
    }

    template<typename T>
    std::shared_ptr<T> find() const
    {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    template<typename T>
    bool isRegistered() const { return m_services.count(std::type_index(typeid(T))) != 0; }

    // Drops the registered instance; the next registration of T runs onInit again.
    // Holders of the old instance keep it alive until they let go.
    template<typename T>
    bool remove() { return m_services.erase(std::type_index(typeid(T))) != 0; }

    // Drops every instance, for tests that need a fresh program state.
    void clear();

private:
    ServiceContainer() = default;

    std::unordered_map<std::type_index, std::shared_ptr<void>> m_services;
};

} // namespace tavrix
