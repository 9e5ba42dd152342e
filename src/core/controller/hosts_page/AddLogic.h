#pragma once

#include "AddState.h"
#include "core/model/HostModel.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class HostServiceLogic;
class GroupServiceLogic;
class CertificateServiceLogic;

// The host dialog's controller. Unlike the other logics it is made anew for every opening
// of the dialog and removed from the service container when the dialog closes, taking the
// form with it.
class AddLogic {
public:
    // Tab numbers; 2 is not used.
    static constexpr int BasicInfoTab = 0;
    static constexpr int TermTab = 1;
    static constexpr int GroupsTab = 3;
    static constexpr int CertificatesTab = 4;

    AddLogic();

    void changeTab(int tab) { selectedTab.set(tab); }

    // Fills the form once from the stored host named by hostId; false when there is none
    // (the form stays empty, and a save stores a new record under that id).
    bool prefill();

    // Checks the form and stores the host: added when new, updated (version raised) when
    // edited. A refused form or a failed write is reported by a toast and gives null, and
    // the dialog stays open. With connect, the stored host is then opened in a terminal.
    QCoro::Task<std::shared_ptr<HostModel>> saveHost(bool connect);

    const std::shared_ptr<AddState> state;
    Observable<int> selectedTab{BasicInfoTab};

    const std::shared_ptr<HostServiceLogic> hostServiceLogic;
    const std::shared_ptr<GroupServiceLogic> groupServiceLogic;
    const std::shared_ptr<CertificateServiceLogic> certificateServiceLogic;
};

} // namespace tavrix
