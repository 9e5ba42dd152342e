#pragma once

namespace tavrix::test {

// The two ways an account server gives no answer: none is configured, or the configured one
// refuses connections. Screen tests run each of their "says why" checks over both.

// Adds the bool column "configured" with the rows "no server set" (false) and "connection
// refused" (true).
void addUnansweredServerRows();

// Points TAVRIX_SERVER_URL at a port on 127.0.0.1 that nothing listens on (configured) or
// unsets it; false when no free port could be found. The HTTP service reads it when made.
bool pointAtUnansweredServer(bool configured);

} // namespace tavrix::test
