#pragma once

#include "core/model/command_market/CommandMarketModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace tavrix {

class CommandMarketCard;
class CommandMarketLogic;
class CommandMarketState;
class CommandServiceLogic;
class MarketProgressCircle;
class UserServiceLogic;

// The page of the inner route "/command_market": search field, category bar, the list of
// entries and the page buttons, all drawn from the market's state, which outlives the
// page. Made anew for every opening; the first one in the process registers the market's
// controller, which loads page 1 and the categories. A card opens the preview; its
// buttons download the entry into the user's snippets (after the agreement) or take the
// user's own entry off the market.
class CommandMarketPage : public QWidget {
    Q_OBJECT
public:
    explicit CommandMarketPage(QWidget *parent = nullptr);

    // Puts the page into the inner navigator's route table under "/command_market".
    static void registerRoute();

    QLineEdit *searchField() const { return m_search; }
    QList<QAbstractButton *> categoryButtons() const;
    QList<CommandMarketCard *> cards() const;
    // The page-button row, left to right: a button per page and a label per "...".
    QList<QWidget *> pagerItems() const;
    // The circle in the middle, shown while the list is empty and a page loads.
    bool showsCentreProgress() const;
    // The row under the cards, shown while a page loads over a list.
    bool showsListProgress() const;

    void download(const CommandMarketModel &entry);
    void remove(const CommandMarketModel &entry);

private:
    void rebuildCategories();
    void rebuildList();
    void rebuildPager();
    void showHover();

    std::shared_ptr<CommandMarketLogic> m_logic;
    std::shared_ptr<CommandMarketState> m_state;
    std::shared_ptr<UserServiceLogic> m_users;
    std::shared_ptr<CommandServiceLogic> m_commands;

    QLineEdit *m_search;
    QWidget *m_categoryRow;
    QHBoxLayout *m_categoryLayout;
    QStackedWidget *m_body;
    MarketProgressCircle *m_centreProgress;
    QScrollArea *m_list;
    QVBoxLayout *m_cardsLayout;
    QWidget *m_listProgressRow = nullptr;
    QLabel *m_problem;
    QWidget *m_pager;
    QHBoxLayout *m_pagerLayout;
    QList<QPointer<CommandMarketCard>> m_cards;
    bool m_restoringScroll = false;
};

} // namespace tavrix
