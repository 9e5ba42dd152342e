#pragma once

#include "core/reactive/Observable.h"

#include <QString>

#include <memory>
#include <optional>

namespace tavrix {

// Which side-menu entry is selected and which one the mouse is over. Keys are route
// names without the "/"; "login" matches no entry, so nothing shows as selected then.
class MenuState {
public:
    Observable<QString> selectedMenu{QStringLiteral("hosts")};
    Observable<std::optional<QString>> hoveredMenu;
};

class MenuLogic {
public:
    MenuLogic();

    // Highlights an entry; it does not navigate.
    void selectMenu(const QString &key);
    void setHover(const std::optional<QString> &key);

    const std::shared_ptr<MenuState> state;
};

} // namespace tavrix
