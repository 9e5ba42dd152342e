#pragma once

#include "core/reactive/Observable.h"

namespace tavrix {

inline constexpr int DarkThemeModel = 1;
inline constexpr int LightThemeModel = 2;

// The theme choice of the running program, 1 dark (initial) or 2 light, mirroring the
// setting "theme_model"; the app root and the window caption follow it.
Observable<int> &mainThemeModel();

} // namespace tavrix
