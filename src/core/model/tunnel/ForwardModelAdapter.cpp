#include "ForwardModelAdapter.h"

namespace tavrix {

StoreFields ForwardModelAdapter::fields(const ForwardModel &w) const
{
    return {
        {0, StoreValue::text(w.uuid)},
        {1, StoreValue::text(w.name)},
        {2, StoreValue::text(w.hostUUID)},
        {3, StoreValue::text(w.type)},
        {4, StoreValue::text(w.localIP)},
        {5, StoreValue::text(w.localPort)},
        {6, StoreValue::text(w.remoteHost)},
        {7, StoreValue::text(w.remotePort)},
        {8, StoreValue::boolean(w.isRunning)},
    };
}

std::shared_ptr<ForwardModel> ForwardModelAdapter::build(const RecordFields &f) const
{
    auto w = std::make_shared<ForwardModel>();
    w->uuid = f.text(0);
    w->name = f.text(1);
    w->hostUUID = f.text(2);
    w->type = f.text(3);
    w->localIP = f.text(4);
    w->localPort = f.text(5);
    w->remoteHost = f.text(6);
    w->remotePort = f.text(7);
    w->isRunning = f.boolean(8);
    return w;
}

} // namespace tavrix
