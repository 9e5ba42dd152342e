#pragma once

#include <QCoroTask>

namespace tavrix {

// The settings page's controller, a process-wide singleton. For now it carries only the
// update check that the host list starts at its first registration.
class ConfigsLogic {
public:
    // Checks for a newer version; a manual check reports its outcome to the user. The
    // version service is not wired in yet, so the check ends at once without a word.
    QCoro::Task<void> checkUpdate(bool manual);

    // How many checks were asked for, so callers' tests can see the silent check ran once.
    int checkUpdateCalls() const { return m_checkUpdateCalls; }

private:
    int m_checkUpdateCalls = 0;
};

} // namespace tavrix
