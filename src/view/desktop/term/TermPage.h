#pragma once

#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

#include "view/desktop/term/widgets/TerminalView.h"

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QStackedWidget;

namespace tavrix {

class SupervisoryControl;
class TermLogic;
class TermModel;
class TermRightPanel;
class TermTab;

// The terminal page of the route "/term": the main row's column and, while the split row
// has tabs, a draggable divider and the split row's column, each a tab strip above its
// terminal or, for a row without one to show, the quick-connect card; then the animated
// right panel and, under them, the status bar of the main row's current tab. The page
// only shows the controller's state; the tab operations change it. One terminal view per
// open tab, kept while the tab lives, so switching tabs keeps each screen as it was.
class TermPage : public QWidget {
    Q_OBJECT
public:
    static constexpr double MinRatio = 0.3;
    static constexpr double MaxRatio = 0.7;
    static constexpr int DividerWidth = 10;
    static constexpr int PanelAnimationMs = 300;

    explicit TermPage(QWidget *parent = nullptr);
    ~TermPage() override;

    // Registers the page as the route "/term" of the inner navigator.
    static void registerRoute();

    // The flex factor of a column with that share: its integer part of share × 100.
    static int flexFactor(double ratio) { return int(ratio * 100); }
    double leftRatio() const { return m_leftRatio; }
    double rightRatio() const { return m_rightRatio; }
    // One horizontal drag update of d logical pixels over the divider.
    void dragDivider(double d);

    TermTab *mainTab() const { return m_mainTab; }
    TermTab *splitTab() const { return m_splitTab; }
    QWidget *divider() const { return m_divider; }
    QWidget *splitColumn() const { return m_splitColumn; }
    // The card of each row, shown while that row has no terminal to show.
    QWidget *mainQuickConnect() const { return m_mainCard; }
    QWidget *splitQuickConnect() const { return m_splitCard; }
    SupervisoryControl *supervisoryControl() const { return m_status; }
    // The right panel, its width animating towards targetRightPanelWidth().
    QWidget *rightPanel() const;
    int targetRightPanelWidth() const;
    // The view the right panel holds now.
    QWidget *rightPanelContent() const;

    // The view of a tab, or null.
    TerminalView *viewOf(const QString &key) const { return m_views.value(key).view; }
    // The view of each row's current tab, or null.
    TerminalView *currentView() const;
    TerminalView *splitCurrentView() const;

Q_SIGNALS:
    // For each view this page makes, once it has its tab's features; the row is 0 main,
    // 1 split.
    void terminalViewCreated(TerminalView *view, std::shared_ptr<TermModel> model, int group);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct ShownView {
        QPointer<TerminalView> view;
        int group = 0;
    };

    void sync();
    void syncRow(int group);
    void applyRatios();
    TerminalView *makeView(const std::shared_ptr<TermModel> &model, int group);

    std::shared_ptr<TermLogic> m_logic;
    double m_leftRatio = 0.5;
    double m_rightRatio = 0.5;

    QHBoxLayout *m_row;
    QWidget *m_mainColumn;
    TermTab *m_mainTab;
    QStackedWidget *m_mainStack;
    QWidget *m_mainCard;
    QWidget *m_divider;
    QWidget *m_splitColumn;
    TermTab *m_splitTab;
    QStackedWidget *m_splitStack;
    QWidget *m_splitCard;
    TermRightPanel *m_rightPanel;
    SupervisoryControl *m_status;
    QHash<QString, ShownView> m_views;
    QString m_shownCurrent[2];
};

} // namespace tavrix
