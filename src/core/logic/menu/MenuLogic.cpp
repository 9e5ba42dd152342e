#include "MenuLogic.h"

namespace tavrix {

MenuLogic::MenuLogic()
    : state(std::make_shared<MenuState>())
{
}

void MenuLogic::selectMenu(const QString &key)
{
    state->selectedMenu.set(key);
}

void MenuLogic::setHover(const std::optional<QString> &key)
{
    state->hoveredMenu.set(key);
}

} // namespace tavrix
