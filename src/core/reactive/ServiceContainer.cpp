#include "ServiceContainer.h"

namespace tavrix {

ServiceContainer &ServiceContainer::instance()
{
    static ServiceContainer container;
    return container;
}

void ServiceContainer::clear()
{
    // Moved out first: destructors that look the container up see it empty, not half torn.
    auto services = std::move(m_services);
    m_services.clear();
    services.clear();
}

} // namespace tavrix
