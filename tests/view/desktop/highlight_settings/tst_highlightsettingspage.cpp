/*
 * Works the highlight settings page through its own widgets and checks both the cards shown and
 * the rules stored. Each test starts with a fresh fixture whose empty store has been given one
 * default rule, opens the page in a dialog over the shared window, and then clicks, types or picks
 * from a menu. Changes reach the rule list and the cards with a delay, so checks after them poll
 * up to Timeout. To prove that something was really stored, a test restarts the fixture and must
 * then fetch the service again, since m_service still points at the one from before.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/highlight_settings/HighlightColorCircle.h"
#include "view/desktop/highlight_settings/HighlightSettingsPage.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUuid>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Milliseconds, and only an upper limit: a polling check goes on as soon as its condition holds.
constexpr int Timeout = 20000;

// Builds a rule without storing it. The random id decides its place in the list, so tests that
// care about order overwrite it.
std::shared_ptr<HighlightModel> makeRule(const QString &name, const QString &regex, const QString &color)
{
    auto rule = std::make_shared<HighlightModel>();
    rule->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rule->name = name;
    rule->regex = regex;
    rule->color = color;
    // Three days back, so an edit that reset the creation time to now would be noticed.
    rule->createdAt = QDateTime::currentDateTime().addDays(-3);
    return rule;
}

} // namespace

class TestHighlightSettingsPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // One window for the whole run, deleted in cleanupTestCase(); cleanup() only empties it
    // between tests.
    QWidget *m_window = nullptr;
    std::shared_ptr<HighlightServiceLogic> m_service;

    // A reference to the current list, not a snapshot: first() can be a different rule after an
    // add, edit or delete.
    const QList<std::shared_ptr<HighlightModel>> &rules() const { return m_service->state->highlights.value(); }

    // Null when no dialog opened or its child isn't the settings page.
    HighlightSettingsPage *openPage()
    {
        BlurredDialog *dialog = showHighlightSettingsPage();
        return dialog ? qobject_cast<HighlightSettingsPage *>(dialog->child()) : nullptr;
    }

    // The last visible dialog among the window's descendants wins, so a dialog opened over the
    // page is returned instead of the page's own. Null when none is visible.
    BlurredDialog *topDialog() const
    {
        BlurredDialog *top = nullptr;
        for (BlurredDialog *dialog : m_window->findChildren<BlurredDialog *>()) {
            if (dialog->isVisible())
                top = dialog;
        }
        return top;
    }

    static QList<QWidget *> cards(HighlightSettingsPage *page)
    {
        QList<QWidget *> shown;
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("highlightCard"))) {
            // isHidden() asks only about the card itself, so a card still counts while a parent is
            // not on screen.
            if (!card->isHidden())
                shown.append(card);
        }
        // findChildren() follows the object tree, not the layout, so the cards are put in the
        // order a user sees from top to bottom.
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }

    // Accepts a null card and returns a marker text when card or label is absent, so a comparison
    // fails or keeps polling instead of crashing.
    static QString cardText(QWidget *card, const char *label)
    {
        auto *found = card ? card->findChild<QLabel *>(QString::fromLatin1(label)) : nullptr;
        return found ? found->text() : QStringLiteral("<missing>");
    }

    // Fills the dialog's fields and presses its confirming or cancelling button.
    static void answer(BlurredDialog *dialog, const QStringList &texts, bool confirm)
    {
        // Texts are matched to fields by position: name, regex, colour. A shorter list leaves the
        // remaining fields as they are; more than three would run past the array.
        const char *fields[] = {"highlightNameField", "highlightRegexField", "highlightColorField"};
        for (int i = 0; i < texts.size(); ++i) {
            auto *field = dialog->findChild<QLineEdit *>(QString::fromLatin1(fields[i]));
            QVERIFY(field);
            field->setText(texts.at(i));
        }
        auto *button = dialog->findChild<QPushButton *>(confirm ? QStringLiteral("highlightConfirmButton")
                                                                : QStringLiteral("highlightCancelButton"));
        QVERIFY(button);
        button->click();
    }

    // Opens the card's menu and chooses the item with that value.
    static void choose(QWidget *card, const QString &value)
    {
        auto *button = card->findChild<QToolButton *>(QStringLiteral("highlightMenuButton"));
        QVERIFY(button);
        button->click();
        QMenu *menu = nullptr;
        // The menu is looked up from the card's top-level window and assigned inside the
        // condition, so each poll searches again until it exists.
        QTRY_VERIFY_WITH_TIMEOUT((menu = card->window()->findChild<QMenu *>(QStringLiteral("highlightRuleMenu"))),
                                 Timeout);
        for (QAction *action : menu->actions()) {
            if (action->data().toString() == value) {
                action->trigger();
                // Triggering an action from code doesn't close its menu, so it is closed by hand.
                menu->close();
                return;
            }
        }
        QFAIL("no such menu item");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        AppContext::setTheme(CustomAppTheme::darkTheme());
        qApp->setStyleSheet(AppContext::theme().styleSheet());
        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("page"));
        m_window->setAttribute(Qt::WA_StyledBackground);
        m_window->resize(1300, 800);
        m_window->show();
        AppContext::setMainWindow(m_window);
    }

    void cleanupTestCase() { delete m_window; }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        // The empty store gets the default rule.
        QTRY_COMPARE_WITH_TIMEOUT(m_service->state->highlights.size(), 1, Timeout);
    }

    void cleanup()
    {
        // Direct children only: deleting one also deletes its descendants, which a recursive list
        // would then delete a second time. The widgets go before the service and the fixture they
        // work with.
        for (QWidget *child : m_window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
        m_service.reset();
        m_fixture.stop();
    }

    void circleColour_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("expected");
        // Each digit is doubled, so a, b, c become AA, BB, CC.
        QTest::newRow("#abc doubled") << QStringLiteral("#abc") << QColor(0xAA, 0xBB, 0xCC);
        QTest::newRow("no #") << QStringLiteral("55A9D3") << QColor(0x55, 0xA9, 0xD3);
        QTest::newRow("with #") << QStringLiteral("#55A9D3") << QColor(0x55, 0xA9, 0xD3);
        // The text has alpha first while QColor takes it last: 80 55 A9 D3 becomes red 55, green
        // A9, blue D3, alpha 80.
        QTest::newRow("eight digits are AARRGGBB") << QStringLiteral("#8055A9D3") << QColor(0x55, 0xA9, 0xD3, 0x80);
        // QColor itself knows the name red, so this row pins down that the page accepts hex digits
        // only and falls back to grey.
        QTest::newRow("red is grey") << QStringLiteral("red") << QColor(0x9E, 0x9E, 0x9E);
        QTest::newRow("empty is grey") << QString() << QColor(0x9E, 0x9E, 0x9E);
    }

    void circleColour()
    {
        QFETCH(QString, text);
        QFETCH(QColor, expected);
        // Through the page: the rule stored as typed, its card's circle in the colour.
        auto rule = makeRule(QStringLiteral("r"), QStringLiteral("x"), text);
        // The default rule is removed first, leaving the new rule's card as the only one to find.
        TVX_OK(m_service->deleteHighlight(rules().first()->id));
        TVX_OK(m_service->addHighlight(rule));
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        const QList<QWidget *> shown = cards(page);
        QCOMPARE(shown.size(), 1);
        auto *circle = shown.first()->findChild<HighlightColorCircle *>();
        QVERIFY(circle);
        QCOMPARE(circle->size(), QSize(20, 20));
        // Comparing rgba() includes alpha, which the eight-digit row needs.
        QCOMPARE(circle->color().rgba(), expected.rgba());
        // The fallback and the doubling affect only the drawing; the stored text stays as typed.
        QCOMPARE(rules().first()->color, text);
    }

    void listsTheRulesInOrder()
    {
        auto second = makeRule(QStringLiteral("错误"), QStringLiteral("error|fail"), QStringLiteral("#F00"));
        // With the random id from makeRule() the new rule could land on either side of the default
        // one, while the checks below expect it second.
        second->id = QStringLiteral("zzzz"); // the box lists by key
        TVX_OK(m_service->addHighlight(second));
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        auto *title = page->findChild<QLabel *>(QStringLiteral("highlightPageTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("自定义高亮设置"));
        const QList<QWidget *> shown = cards(page);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(cardText(shown.at(0), "highlightName"), QStringLiteral("ip地址"));
        QCOMPARE(cardText(shown.at(0), "highlightRegex"), QStringLiteral(R"((\d+\.){3}\d+(:\d+)?)"));
        QCOMPARE(cardText(shown.at(1), "highlightName"), QStringLiteral("错误"));
        // Opened in the dialog helper, 500 wide.
        BlurredDialog *dialog = topDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QWidget *>(QStringLiteral("dialogBox"))->width(), 500);
        // A screenshot is saved only when the variable names a folder. Pending events are handled
        // first so the picture shows the finished layout.
        if (const QByteArray dir = qgetenv("TAVRIX_SHOT_DIR"); !dir.isEmpty()) {
            QCoreApplication::processEvents();
            QVERIFY(m_window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("highlight_rules.png"))));
        }
    }

    void addStoresTheTextsAsTyped()
    {
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        page->findChild<QToolButton *>(QStringLiteral("addHighlightButton"))->click();
        BlurredDialog *dialog = topDialog();
        QVERIFY(dialog && dialog->child()->objectName() == QStringLiteral("addHighlightDialog"));
        if (const QByteArray dir = qgetenv("TAVRIX_SHOT_DIR"); !dir.isEmpty()) {
            QCoreApplication::processEvents();
            QVERIFY(m_window->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("highlight_add.png"))));
        }
        // One second of slack before the click; the creation time must fall between this and the
        // moment of the check.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // Outer spaces, an unclosed bracket and a colour name: input that trimming or validation
        // would change or refuse.
        answer(dialog, {QStringLiteral(" 警告 "), QStringLiteral("(warn"), QStringLiteral("red")}, true);
        QTRY_COMPARE_WITH_TIMEOUT(rules().size(), 2, Timeout);
        std::shared_ptr<HighlightModel> added;
        for (const auto &rule : rules()) {
            // Matches only if the spaces survived, so a trimmed name leaves added null and fails
            // below.
            if (rule->name == QStringLiteral(" 警告 "))
                added = rule;
        }
        QVERIFY(added);
        QCOMPARE(added->regex, QStringLiteral("(warn"));
        QCOMPARE(added->color, QStringLiteral("red"));
        // The id has to parse as a random (version 4) UUID; text that isn't a UUID fails here too.
        QCOMPARE(QUuid::fromString(added->id).version(), QUuid::Random);
        QVERIFY(added->createdAt >= before && added->createdAt <= QDateTime::currentDateTime());
        QVERIFY(!topDialog() || topDialog()->child() == page);
        // The cards are polled separately because the page may catch up later than the rule list.
        QTRY_COMPARE_WITH_TIMEOUT(cards(page).size(), 2, Timeout);

        // Stored in the box, not only listed.
        m_fixture.restart();
        m_service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(rules().size(), 2, Timeout);
    }

    void cancelStoresNothing()
    {
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        const QString before = rules().first()->regex;
        // The show functions return the dialog they open, so the test can answer it without going
        // through the button or the menu.
        answer(page->showAddDialog(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("#FFF")}, false);
        QCOMPARE(topDialog()->child(), page);
        answer(page->showEditDialog(rules().first()), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("#FFF")},
               false);
        QCOMPARE(topDialog()->child(), page);
        // After a restart the list comes from the store, so a cancelled add would show as a second
        // rule and a cancelled edit as a changed regex.
        m_fixture.restart();
        m_service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(rules().size(), 1, Timeout);
        QCOMPARE(rules().first()->regex, before);
    }

    void editKeepsIdCreationTimeAndPlace()
    {
        auto first = makeRule(QStringLiteral("a"), QStringLiteral("a+"), QStringLiteral("#111"));
        // Puts this rule ahead of the default one, so both the first card and rules().first() mean
        // the edited rule from here on.
        first->id = QStringLiteral("0000-first");
        TVX_OK(m_service->addHighlight(first));
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        QCOMPARE(cards(page).size(), 2);
        QCOMPARE(cardText(cards(page).at(0), "highlightName"), QStringLiteral("a"));

        choose(cards(page).at(0), QStringLiteral("edit"));
        BlurredDialog *dialog = topDialog();
        QVERIFY(dialog && dialog->child()->objectName() == QStringLiteral("editHighlightDialog"));
        // The fields hold the rule as it is.
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("highlightRegexField"))->text(), QStringLiteral("a+"));
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("highlightColorField"))->text(), QStringLiteral("#111"));
        answer(dialog, {QStringLiteral("b"), QStringLiteral("b+"), QStringLiteral("#222")}, true);

        // The cards are fetched anew on each poll because the edit may replace them; value(0)
        // gives null for an empty list, which cardText() tolerates.
        QTRY_COMPARE_WITH_TIMEOUT(cardText(cards(page).value(0), "highlightName"), QStringLiteral("b"), Timeout);
        QCOMPARE(rules().size(), 2);
        const std::shared_ptr<HighlightModel> edited = rules().first();
        // An unchanged id also keeps the rule in first place, as the list is ordered by key.
        QCOMPARE(edited->id, first->id);
        QCOMPARE(edited->createdAt, first->createdAt);
        QCOMPARE(edited->regex, QStringLiteral("b+"));
        QCOMPARE(edited->color, QStringLiteral("#222"));
        QCOMPARE(cardText(cards(page).at(0), "highlightRegex"), QStringLiteral("b+"));
        QCOMPARE(cards(page).at(0)->findChild<HighlightColorCircle *>()->color(), QColor(0x22, 0x22, 0x22));

        m_fixture.restart();
        m_service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(rules().size(), 2, Timeout);
        // Checks that the creation time comes back from the store unchanged, not just from memory.
        QCOMPARE(rules().first()->createdAt, first->createdAt);
        QCOMPARE(rules().first()->name, QStringLiteral("b"));
    }

    void menuOffersEditAndDelete()
    {
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        QMenu *menu = page->openRuleMenu(rules().first(), cards(page).first());
        QStringList items;
        // Text and data are joined into one string, so a swapped pair fails too. The data values
        // edit and delete are what choose() looks for.
        for (QAction *action : menu->actions())
            items.append(action->text() + u'=' + action->data().toString());
        QCOMPARE(items, (QStringList{QStringLiteral("编辑=edit"), QStringLiteral("删除=delete")}));
        QVERIFY(menu->actionGeometry(menu->actions().first()).height() >= 48);
        menu->close();
    }

    void deleteTakesEffectAtOnce()
    {
        HighlightSettingsPage *page = openPage();
        QVERIFY(page);
        choose(cards(page).first(), QStringLiteral("delete"));
        // No confirmation: no other dialog opened.
        QCOMPARE(topDialog()->child(), page);
        // The rule leaves the list first and its card may follow later, so each gets its own wait.
        QTRY_VERIFY_WITH_TIMEOUT(rules().isEmpty(), Timeout);
        QTRY_VERIFY_WITH_TIMEOUT(cards(page).isEmpty(), Timeout);
        // The default rule comes back only at the next start with an empty box.
        QCoreApplication::processEvents();
        QVERIFY(rules().isEmpty());
        m_fixture.restart();
        m_service = ServiceContainer::instance().ensure<HighlightServiceLogic>();
        QTRY_COMPARE_WITH_TIMEOUT(rules().size(), 1, Timeout);
        QCOMPARE(rules().first()->name, QStringLiteral("ip地址"));
    }
};

QTEST_MAIN(TestHighlightSettingsPage)
#include "tst_highlightsettingspage.moc"
