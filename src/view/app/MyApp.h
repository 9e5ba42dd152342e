#pragma once

#include "core/reactive/Observable.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "view/desktop/home/HomePage.h"

#include <memory>

namespace tavrix {

class ConfigServiceLogic;
class IndexPage;
class ToastHost;

// The state of the app root: the UI font family, read once from "font_family".
class MyAppState {
public:
    MyAppState();

    QCoro::Task<void> loadFontFamily();
    // Copies the stored "theme_model" into mainThemeModel.
    QCoro::Task<void> loadThemeModel();

    std::shared_ptr<ConfigServiceLogic> configServiceLogic;
    Observable<QString> fontFamily;
};

// The root of the user interface: the home page with the inner navigator in the main
// window, the toast host over it, and the theme (colours, font) applied to the whole
// application, again whenever the font or mainThemeModel changes.
class MyApp : public QObject {
    Q_OBJECT
public:
    MyApp();
    ~MyApp() override;

    // Builds the window and shows it 1300 x 800, centred, never smaller than 1200 x 800.
    void run();
    // Shows the window in front with the focus, restored when it was minimised: what a
    // second start of the program asks for.
    void bringToFront();

    HomePage *homePage() const { return m_home; }
    // Ends once the window's first frame, the menu beside the host list, is painted and
    // handed to the screen: what the first screen does not show waits for it.
    QCoro::Task<void> firstFrameShown();
    MyAppState &state() { return *m_state; }

private:
    void applyTheme();
    void sendStartupRequest();
    void afterFirstFrame();

    std::unique_ptr<MyAppState> m_state;
    QPointer<HomePage> m_home;
    QPointer<IndexPage> m_index;
    std::unique_ptr<ToastHost> m_toasts;
};

} // namespace tavrix
