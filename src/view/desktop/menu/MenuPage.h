#pragma once

#include "core/reactive/Observable.h"
#include "view/desktop/ai/AiPanel.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;

namespace tavrix {

class ActiveStatusServiceLogic;
class ActiveStatusState;
class AiState;
class IndexLogic;
class MenuItem;
class MenuLogic;
class MenuState;
class NoticeCard;
class TermState;
class UserCard;
class UserServiceLogic;
class UserState;

// The side menu: logo and name, the search field, the items that lead to the inner pages,
// the newest notice and the account card. It owns the AI panel, which it puts into its
// window once the window is put together and which "AI助手" or a question handed to the
// AI state opens. Selection and navigation go through the menu and index controllers, so
// every other caller that changes the inner page keeps the menu in step. Made once with
// the index page; lives as long as the window.
class MenuPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int OpenDelayMs = 100;
    static constexpr double AiPanelShare = 0.94;

    explicit MenuPage(QWidget *parent = nullptr);
    ~MenuPage() override;

    MenuItem *item(const QString &key) const;
    QList<MenuItem *> items() const { return m_items; }
    QLineEdit *searchField() const { return m_search; }
    NoticeCard *noticeCard() const { return m_noticeCard; }
    UserCard *userCard() const { return m_userCard; }
    AiPanel *aiPanel() const { return m_aiPanel; }
    // The AI panel's height asked for: 0 closed, 0.94 of the window's height open.
    double aiPanelHeight() const { return m_aiPanelHeight->value(); }
    std::optional<QJsonObject> notice() const { return m_notice; }
    // Whether the start-up notice request has ended, with or without a notice.
    bool noticeRequestDone() const { return m_noticeRequestDone; }

    // Opens the AI panel 100 ms from now at 0.94 of the window's height.
    void showAi();
    // The panel's close button: height 0.
    void hideAi();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    MenuItem *addItem(const QString &key, const QString &label, bool beta = false);
    void tapItem(const QString &key);
    void refreshItems();
    void refreshTermItem();
    void refreshNotice();
    void refreshUser();
    void tapUserCard();
    void closeNotice(const QString &noticeId);
    void setUpAiPanel();
    double windowHeight() const;

    static QCoro::Task<void> getNoticeObject(QPointer<MenuPage> page);

    const std::shared_ptr<TermState> m_termState;
    const std::shared_ptr<MenuLogic> m_menuLogic;
    const std::shared_ptr<MenuState> m_menuState;
    const std::shared_ptr<IndexLogic> m_indexLogic;
    const std::shared_ptr<AiState> m_aiState;
    const std::shared_ptr<UserServiceLogic> m_userServiceLogic;
    const std::shared_ptr<UserState> m_userState;
    const std::shared_ptr<ActiveStatusServiceLogic> m_activeStatusServiceLogic;
    const std::shared_ptr<ActiveStatusState> m_activeStatusState;
    std::optional<QJsonObject> m_notice;
    // Closed here and not yet written back: hidden at once, without waiting for the store.
    QString m_closedNoticeId;
    // Why no notice could be asked for (no server set, none answering); shown in the
    // card instead of a notice until closed, and never stored as read.
    QString m_noticeProblem;
    bool m_noticeRequestDone = false;
    QPointer<AiPanel> m_aiPanel;
    bool m_aiPanelQueued = false;
    bool m_noticeRequestWaiting = false;
    QPointer<QWidget> m_aiWindow;
    const std::shared_ptr<Observable<double>> m_aiPanelHeight;

    QWidget *m_logo;
    QLineEdit *m_search;
    QList<MenuItem *> m_items;
    NoticeCard *m_noticeCard;
    UserCard *m_userCard;
};

} // namespace tavrix
