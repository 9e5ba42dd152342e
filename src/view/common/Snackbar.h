#pragma once

#include <QString>

class QWidget;

namespace tavrix {

inline constexpr int DefaultSnackbarMs = 3000;

// A short message in a bar at the bottom centre of the main window (or of the given
// window), closing itself after a few seconds. Returns the bar, mostly for tests.
QWidget *showSnackbar(const QString &message, QWidget *window = nullptr, int durationMs = DefaultSnackbarMs);
// The same bar with a bold title line above the message (the bar's labels are
// "snackbarTitle" and "snackbarText").
QWidget *showSnackbar(const QString &title, const QString &message, QWidget *window,
                      int durationMs = DefaultSnackbarMs);

} // namespace tavrix
