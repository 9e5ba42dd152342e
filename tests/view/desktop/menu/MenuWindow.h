#pragma once

// The window with the side menu as the program shows it, for the screen programs of the
// menu and of what opens from it: a plain "/hosts" page, the menu, 1300 × 800, shown and
// settled, the first picture "menu" taken. The caller deletes home.

#include "view/common/AppContext.h"
#include "view/desktop/ScreenshotSupport.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/index/IndexPage.h"
#include "view/desktop/menu/MenuPage.h"

#include <QDir>
#include <QLabel>

namespace tavrix::test {

struct MenuWindow {
    MenuPage *menu = nullptr;
    HomePage *home = nullptr;

    // suffix names the theme in the picture's file name.
    MenuWindow(const ScreenshotRun &run, const QString &suffix)
    {
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] {
            auto *page = new QLabel(QStringLiteral("主机列表"));
            page->setAlignment(Qt::AlignCenter);
            return page;
        });
        menu = new MenuPage;
        home = new HomePage(new IndexPage(menu));
        home->setDarkCaption(!run.light);
        AppContext::setMainWindow(home);
        home->resize(1300, 800);
        home->show();
        settle(1200);
        shoot(home, QDir(run.out).filePath(QStringLiteral("menu") + suffix + QStringLiteral(".png")));
    }
};

} // namespace tavrix::test
