#include "platform/ssh/SshLog.h"

namespace tavrix {
Q_LOGGING_CATEGORY(lcSsh, "tavrix.ssh", QtInfoMsg)
}
