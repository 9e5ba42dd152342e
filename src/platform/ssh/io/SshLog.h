/*
 * Declares the lcSsh logging category for the code that logs to it.
 */
#pragma once

#include <QLoggingCategory>

namespace tavrix {
Q_DECLARE_LOGGING_CATEGORY(lcSsh)
}
