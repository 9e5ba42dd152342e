#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "tavrix.app", QtInfoMsg)
