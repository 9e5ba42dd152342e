#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStartUp)

namespace tavrix {

// Where start-up spends its time, for whoever asks with QT_LOGGING_RULES
// ("tavrix.startup.debug=true"): each step is told with the monotonic clock's time in
// milliseconds, the clock a launcher can read just before it starts the process, and
// with the time since the first step. Costs nothing while the category is off.
void markStartUp(const char *step);

// While the category is on, also tells the first paint of each top-level window and of
// the widget named by objectName, once each.
void traceStartUpPaints();

} // namespace tavrix
