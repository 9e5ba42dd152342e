#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tavrix {

enum class ToastKind { Info,
                       Success,
                       Warning,
                       Error };

// Logics report outcomes to the user through showToastFlat without knowing any widget:
// the request goes out on this bus and the app root's toast host (a view) shows it.
// Tests connect to the bus to see what a user would have been shown.
class ToastBus : public QObject {
    Q_OBJECT
public:
    static ToastBus &instance();

Q_SIGNALS:
    void toastRequested(const QString &title, const QString &description, tavrix::ToastKind kind,
                        int durationMs);
    void snackbarRequested(const QString &title, const QString &text);
};

inline constexpr int DefaultToastMs = 2000;

// Shows one toast at the top right of the window; returns at once.
void showToastFlat(const QString &title, const QString &description, ToastKind kind,
                   std::optional<int> durationMs = std::nullopt);

// Shows a snackbar with a title and a text at the bottom of the window; returns at once.
void showSnackbarFlat(const QString &title, const QString &text);

} // namespace tavrix
