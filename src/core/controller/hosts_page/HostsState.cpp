/*
 * Feeds each change of the search text, trimmed, into the search keyword.
 */
#include "HostsState.h"

namespace tavrix {

HostsState::HostsState()
{
    QObject::connect(&searchController, &ObservableBase::changed, &searchKeyword,
                     [this] { searchKeyword.set(searchController.value().trimmed()); });
}

} // namespace tavrix
