#pragma once

#include <QLoggingCategory>

// Logging from inside a coroutine. Qt's qCWarning and its kin declare their loop variable
// with a type from an unnamed namespace; a coroutine keeps every local in a frame type of
// its own, and GCC warns (-Wsubobject-linkage) about such a frame wherever the source is
// not the main file, which is the case for every source of a unity batch. These keep
// only a flag, so the frame holds nothing of an unnamed namespace.
// Outside coroutines the Qt macros stay the spelling.
#define TAVRIX_CO_LOG(category, level, method)                                                              \
    for (bool tavrixCoLogOn = (category)().isEnabled(level); tavrixCoLogOn; tavrixCoLogOn = false)          \
    QMessageLogger(QT_MESSAGELOG_FILE, QT_MESSAGELOG_LINE, QT_MESSAGELOG_FUNC, (category)().categoryName()) \
        .method()

#define coDebug(category) TAVRIX_CO_LOG(category, QtDebugMsg, debug)
#define coInfo(category) TAVRIX_CO_LOG(category, QtInfoMsg, info)
#define coWarning(category) TAVRIX_CO_LOG(category, QtWarningMsg, warning)
#define coCritical(category) TAVRIX_CO_LOG(category, QtCriticalMsg, critical)
