#pragma once

// The record stores and the account server's stand-in on 127.0.0.1, for the screen
// programs whose screens load records or talk to the server.

#include "core/logic/LogicTestFixture.h"
#include "peers/HttpStandIn.h"

namespace tavrix::test {

struct ScreenshotServices {
    LogicTestFixture fixture;
    HttpStandIn server;

    bool start() { return LogicTestFixture::prepareProcess() && fixture.start() && server.start(); }
};

} // namespace tavrix::test
