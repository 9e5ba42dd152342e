#pragma once

#include "core/model/config_models/Friend.h"
#include "core/model/config_models/QRCodeModel.h"
#include "core/reactive/Observable.h"

namespace tavrix {

// What the settings page shows from the account server: the chat-group QR codes and the
// partners, each list replaced whole by the fetch that finishes last.
class ConfigsState {
public:
    ObservableList<QRCodeModel> qrCodes;
    ObservableList<Friend> friends;
};

} // namespace tavrix
