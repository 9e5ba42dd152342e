#include "SyncRequests.h"

namespace tavrix {

SyncRequests &SyncRequests::instance()
{
    static SyncRequests requests;
    return requests;
}

} // namespace tavrix
