#pragma once

#include "core/http/HttpService.h"

#include <QCoroTask>

namespace tavrix {

// The two dialogs of the first sync: the notice on what the sync password is for, then
// the dialog that takes it twice. Neither closes on a tap outside; Escape answers as
// "我已知晓" and "取消" do. The HTTP service asks through this when no password is set.
namespace sync_password {

// Shows both dialogs one after the other; "取消", or no window to show them in, gives two
// empty entries.
QCoro::Task<HttpService::SyncPasswordEntries> ask();

// Object names the tests find the controls by.
inline constexpr const char *NoticeName = "syncPasswordNotice";
inline constexpr const char *DialogName = "syncPasswordDialog";

} // namespace sync_password

} // namespace tavrix
