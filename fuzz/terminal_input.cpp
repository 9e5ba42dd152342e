// Feeds arbitrary bytes to the terminal model as a session of remote output, resizes,
// pastes, keys, recolouring and selections, and stops at the first broken invariant:
// the line count stays within the cap, the cursor stays on the screen, every line keeps
// its width and its text maps into its cells.
#include "../tests/platform/terminal/TerminalInvariants.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tavrix::testing::SessionDriver driver;
    const QString fault = driver.run(data, size);
    if (!fault.isEmpty()) {
        std::fprintf(stderr, "terminal invariant broken: %s\n", qPrintable(fault));
        std::abort();
    }
    return 0;
}
