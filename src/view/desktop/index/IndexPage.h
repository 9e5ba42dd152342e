#pragma once

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include <functional>
#include <memory>

namespace tavrix {

class ConfigServiceLogic;
class IndexState;

// The side-menu column and the inner navigator. Pages are made anew for every navigation
// from the route table; a route that is not in it shows the host list. Screens register
// their page makers with the table at start-up, so this page needs none of them; "/note",
// "/setting" and "/command_market" show a placeholder until their screens register.
// "/term" folds the menu when "term_auto_close_menu" was on when this page was made.
class IndexPage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int menuWidth READ menuWidth WRITE setMenuWidth)
public:
    using PageMaker = std::function<QWidget *()>;
    // Makes the page inside the navigator it is shown in: a finished page moved there is
    // restyled whole under the style sheet.
    using PageMakerIn = std::function<QWidget *(QWidget *navigator)>;
    // Makes the menu inside its column, for the same reason.
    using MenuMaker = std::function<QWidget *(QWidget *column)>;

    // When the first route's page is made, and how it comes. AtOnce: made here, fading in
    // like every page. AfterFirstPaint: made once the menu column is painted, then fading
    // in; a page shown earlier by navigation stands. Still: made here and shown as it is,
    // without the fade, as a navigator shows its first route: the window at start-up,
    // whose first frame is then already its finished picture.
    enum class FirstPage { AtOnce,
                           AfterFirstPaint,
                           Still };
    // The longest the first page, and firstFramePainted(), wait for that paint (a window
    // that is never exposed).
    static constexpr int FirstPageLatestMs = 250;

    IndexPage(QWidget *menu, QWidget *parent = nullptr, FirstPage first = FirstPage::AtOnce);
    IndexPage(const MenuMaker &makeMenu, QWidget *parent, FirstPage first);
    ~IndexPage() override;

    // The route table; "/hosts" also serves every unknown route.
    static void registerRoute(const QString &route, PageMaker maker);
    static void registerRoute(const QString &route, PageMakerIn maker);
    // Runs when a route is made, before the page is shown ("/term" folds the menu).
    static void setRouteSideEffect(const QString &route, std::function<void()> effect);

    QWidget *currentPage() const { return m_page; }
    // Whether a frame of this page has been painted and handed to the screen.
    bool framePainted() const { return m_framePainted; }
    QString currentPageRoute() const { return m_pageRoute; }
    int menuWidth() const;
    void setMenuWidth(int width);
    // "term_auto_close_menu" as read once when the page was made; false until then.
    bool autoCloseMenu() const { return m_autoCloseMenu; }
    // Whether the start-up read of "term_auto_close_menu" is done (stored or not).
    bool settingsRead() const { return m_settingsRead; }

Q_SIGNALS:
    // A page was made and shown, the first one included.
    void pageShown();
    // The first frame was painted and handed to the screen; at the latest after
    // FirstPageLatestMs for a window that is never exposed. Once.
    void firstFramePainted();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showRoute(const QString &route, bool fading = true);
    void showFirstPage();
    void noteFramePainted();
    void animateMenu();
    static QCoro::Task<void> loadConfig(QPointer<IndexPage> page, std::shared_ptr<ConfigServiceLogic> configs);

    std::shared_ptr<IndexState> m_state;
    QWidget *m_menuColumn;
    QWidget *m_menu;
    QWidget *m_navigator;
    QPointer<QWidget> m_page;
    QString m_pageRoute;
    QPropertyAnimation m_menuAnimation;
    bool m_autoCloseMenu = false;
    bool m_settingsRead = false;
    bool m_firstPagePending = false;
    bool m_framePainted = false;
};

// A page for routes whose screen is not built yet.
QWidget *makePlaceholderPage(const QString &title);

} // namespace tavrix
