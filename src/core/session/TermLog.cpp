/*
 * Defines the log category shared by the terminal session code, switchable through Qt's logging
 * rules.
 */
#include "TermLog.h"

Q_LOGGING_CATEGORY(lcTerm, "tavrix.term")
