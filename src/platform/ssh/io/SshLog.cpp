/*
 * Defines the "tavrix.ssh" logging category, with info as its default lowest level.
 */
#include "platform/ssh/io/SshLog.h"

namespace tavrix {
Q_LOGGING_CATEGORY(lcSsh, "tavrix.ssh", QtInfoMsg)
}
