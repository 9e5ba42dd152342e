#include "Toast.h"

namespace tavrix {

ToastBus &ToastBus::instance()
{
    static ToastBus bus;
    return bus;
}

void showToastFlat(const QString &title, const QString &description, ToastKind kind,
                   std::optional<int> durationMs)
{
    Q_EMIT ToastBus::instance().toastRequested(title, description, kind,
                                               durationMs.value_or(DefaultToastMs));
}

void showSnackbarFlat(const QString &title, const QString &text)
{
    Q_EMIT ToastBus::instance().snackbarRequested(title, text);
}

} // namespace tavrix
