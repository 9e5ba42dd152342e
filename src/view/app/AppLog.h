#pragma once

#include <QLoggingCategory>

// What start-up and the app root tell about their course: off unless QT_LOGGING_RULES turns
// it on ("tavrix.app.debug=true").
Q_DECLARE_LOGGING_CATEGORY(lcApp)
