#include "MainThemeModel.h"

namespace tavrix {

Observable<int> &mainThemeModel()
{
    static Observable<int> model(DarkThemeModel);
    return model;
}

} // namespace tavrix
