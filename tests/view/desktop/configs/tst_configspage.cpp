#include "core/logic/LogicTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "core/logic/index/IndexLogic.h"
#include "core/model/config_models/ConfigItem.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/configs/ConfigsPage.h"
#include "view/desktop/configs/components/NetworkPicture.h"
#include "view/desktop/highlight_settings/HighlightSettingsPage.h"
#include "view/desktop/index/IndexPage.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QToolButton>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// Stands in for the system's handlers of opened addresses.
class ConfigsUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened; init() empties the list, so a test sees its own
    // clicks.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this by the name "open" given at registration, so it has to stay a
    // slot taking one QUrl.
    void open(const QUrl &url) { opened.append(url); }
};

// Lets addColumn() and QFETCH carry the pointer inside a QVariant. The macro has to stand outside
// any namespace, hence the full name of the type.
Q_DECLARE_METATYPE(std::shared_ptr<tavrix::ConfigItem>)

namespace {

// Leaving out options gives an item with no option list at all, which is not the same as an empty
// list; the subtitle table covers both. The default name "x" is neither font key, so a text item
// gets the plain subtitle unless a key is passed.
std::shared_ptr<ConfigItem> configsTestItem(const QString &type, const QVariant &value,
                                            std::optional<QList<ConfigOption>> options = std::nullopt,
                                            const QString &name = QStringLiteral("x"))
{
    auto item = std::make_shared<ConfigItem>();
    item->name = name;
    item->type = type;
    item->value = value;
    item->options = std::move(options);
    return item;
}

// Name and tips get the same text, so the expected subtitles do not depend on which of the two the
// page shows.
ConfigOption configsTestOption(qint64 id, const QString &tips)
{
    ConfigOption o;
    o.id = id;
    o.name = tips;
    o.tips = tips;
    return o;
}

} // namespace

// The settings page on a real record store, against the account-server stand-in.
class TestConfigsPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Exists between init() and cleanup(); server() dereferences it without a check.
    std::unique_ptr<HttpStandIn> m_server;
    // Parent of the index page and of the dialogs the tests look up, so resetting it deletes them
    // too.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window; cleanup() clears it after the window is gone.
    IndexPage *m_index = nullptr;
    // Lives as long as the test object because the URL handlers point to it for the whole run.
    ConfigsUrlRecorder m_urls;
    QMetaObject::Connection m_themeConnection;

    AccountServer &server() { return m_server->accountServer(); }
    static std::shared_ptr<ConfigServiceLogic> configs() { return ServiceContainer::instance().ensure<ConfigServiceLogic>(); }

    ConfigsPage *openPage()
    {
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/setting"));
        auto *page = qobject_cast<ConfigsPage *>(m_index->currentPage());
        if (!page)
            return nullptr;
        // The page asked for both lists; their arrival rebuilds it. Let that pass first.
        const auto logic = ServiceContainer::instance().find<ConfigsLogic>();
        if (!QTest::qWaitFor([&] { return !logic->state->friends.isEmpty() && !logic->state->qrCodes.isEmpty(); },
                             20000))
            return nullptr;
        // The rebuild their arrival queued has run by then ...
        if (!passLoopTurns())
            return nullptr;
        // Rebuilding here means the widgets a test picks up come from a build made after both
        // lists had arrived.
        page->rebuildNow();
        // ... and the new cards are shown and laid out.
        if (!passLoopTurns())
            return nullptr;
        return page;
    }

    // Skips a card that is a window of its own, since window() then differs from the page's. The
    // titles keep the order in which findChildren() yields the cards, and the list-order test
    // compares exactly that.
    static QStringList cardTitles(QWidget *page)
    {
        QStringList titles;
        for (QWidget *card : page->findChildren<QWidget *>(QStringLiteral("configCard"))) {
            if (card->window() == page->window())
                titles.append(card->property("cardTitle").toString());
        }
        return titles;
    }

    // Returns the first card with that title, or nullptr. The lookup can come up empty while the
    // page is being rebuilt, so a polling check has to test the pointer first.
    static QWidget *card(QWidget *page, const QString &title)
    {
        for (QWidget *c : page->findChildren<QWidget *>(QStringLiteral("configCard"))) {
            if (c->property("cardTitle").toString() == title)
                return c;
        }
        return nullptr;
    }

    // The scope may be a single card, which keeps the rows of the other cards out of the list.
    static QStringList rowTitles(QWidget *scope)
    {
        QStringList titles;
        for (QWidget *row : scope->findChildren<QWidget *>(QStringLiteral("configRow")))
            titles.append(row->property("rowTitle").toString());
        return titles;
    }

    // Matches on the setting's key, not on the title shown, so a reworded title does not break the
    // lookup. Rows without a "configName" property read as an empty string and match no key.
    static QWidget *settingRow(QWidget *page, const QString &name)
    {
        for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("configRow"))) {
            if (row->property("configName").toString() == name)
                return row;
        }
        return nullptr;
    }

    // A missing row gives a marker text instead of a null access, so QTRY_COMPARE can keep polling
    // through a rebuild and a failure says what was wrong.
    static QString subtitleOf(QWidget *page, const QString &name)
    {
        QWidget *row = settingRow(page, name);
        return row ? row->findChild<QLabel *>(QStringLiteral("rowSubtitle"))->text() : QStringLiteral("<no row>");
    }

    // Loads the item through the service rather than reading state->stored(), and runs the event
    // loop until the load is done. A failed load and a missing item both give an invalid QVariant,
    // which the comparisons report as a mismatch.
    static QVariant storedValue(const QString &name)
    {
        const auto item = QCoro::waitFor(configs()->loadConfig(name));
        return item && item.value() ? item.value()->value : QVariant();
    }

    // Types into the open edit dialog and confirms.
    static void answerDialog(BlurredDialog *dialog, const QString &text)
    {
        // The dialog opens with the current value in this field, so it is cleared before typing.
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("configValue"));
        QVERIFY(field);
        field->clear();
        // Sends real key events, so the text passes through the field's own input handling. An
        // empty text sends none and leaves the cleared field, which is how the empty answers are
        // tested.
        QTest::keyClicks(field, text);
        dialog->findChild<QPushButton *>(QStringLiteral("dialogConfirm"))->click();
    }

private Q_SLOTS:
    // Runs once before the first test: process preparation, routes and URL handlers are shared by
    // all functions, while init() makes the rest anew.
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        ConfigsPage::registerRoute();
        // A second route to go to, so that a test can leave the settings page and open it again.
        IndexPage::registerRoute(QStringLiteral("/hosts"), [] { return new QLabel(QStringLiteral("hosts")); });
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_urls, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_urls, "open");
        // Local files are recorded as well, so if the page did open one it would show up in m_urls
        // instead of reaching the system.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
        // What the app root does when the theme model changes.
        m_themeConnection = connect(&mainThemeModel(), &ObservableBase::changed, this, [] {
            const bool dark = mainThemeModel().value() == DarkThemeModel;
            const AppTheme theme = dark ? CustomAppTheme::darkTheme() : CustomAppTheme::lightTheme();
            AppContext::setTheme(theme);
            qApp->setStyleSheet(theme.styleSheet());
        });
    }

    void cleanupTestCase()
    {
        // The handlers refer to m_urls, a member of this object, so they are removed before it
        // goes.
        disconnect(m_themeConnection);
        for (const char *scheme : {"http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    void init()
    {
        // Tests that switch to light leave the model that way; setting it here, before the widgets
        // exist, starts each function in dark.
        mainThemeModel().set(DarkThemeModel);
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server();
        // The service takes its server address from this variable when it is made, so the order of
        // these two steps matters.
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        // The settings load asynchronously. Waiting for the full count means state->stored() finds
        // its items later; adding or removing a default setting changes this number.
        QTRY_COMPARE(configs()->state->configs.size(), 17);
        m_urls.opened.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        m_index = new IndexPage(new QLabel(QStringLiteral("menu")), m_window.get());
        // There is no layout in the window, so the index page gets the window's size by hand.
        m_index->resize(1300, 800);
        m_window->show();
    }

    void cleanup()
    {
        // The widgets go first, while the service, the store and the server they use still exist.
        // The service is then reset before the server it talks to.
        m_window.reset();
        m_index = nullptr;
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    // Pins cards, rows and controls for an untouched store. The order within each list counts, so
    // moving a setting to another place fails here just as dropping one does.
    void defaultsShowTwoSettingCardsInListOrder()
    {
        ConfigsPage *page = openPage();
        QVERIFY(page);
        QCOMPARE(cardTitles(page), (QStringList{"通用", "终端", "自定义高亮", "交流群相关", "小伙伴们", "软件版本"}));
        QCOMPARE(rowTitles(card(page, "通用")), (QStringList{"系统字体", "Sftp文件默认下载路径", "主题模式"}));
        QCOMPARE(rowTitles(card(page, "终端")),
                 (QStringList{"终端字体", "终端右键点击事件", "终端选中文本自动复制", "SFTP自动跟随终端CD跳转目录",
                              "云同步自动同步时机", "打开终端时自动关闭左侧菜单", "打开终端时自动打开右侧监控面板",
                              "快捷命令输入提示", "终端默认字体大小(px)"}));
        QCOMPARE(rowTitles(card(page, "软件版本")), (QStringList{"Software Version", "Bug反馈"}));
        QCOMPARE(subtitleOf(page, ConfigKeys::termFontSize()), QStringLiteral("当前值: 16"));
        QCOMPARE(subtitleOf(page, ConfigKeys::themeModel()), QStringLiteral("暗色模式"));
        auto *version = card(page, "软件版本")->findChildren<QLabel *>(QStringLiteral("rowSubtitle")).value(0);
        QCOMPARE(version->text(), QStringLiteral("2.0.4"));
        // Controls by type.
        QVERIFY(settingRow(page, ConfigKeys::selectCopy())->findChild<QAbstractButton *>(QStringLiteral("configSwitch")));
        QVERIFY(settingRow(page, ConfigKeys::termFontSize())->findChild<QToolButton *>(QStringLiteral("configEdit")));
        // The box lists both options and preselects the one whose id is stored.
        auto *options = settingRow(page, ConfigKeys::rightClickFunc())->findChild<QComboBox *>(QStringLiteral("configOption"));
        QVERIFY(options);
        QCOMPARE(options->count(), 2);
        QCOMPARE(options->currentText(), QStringLiteral("打开右键菜单"));
    }

    // Each row is one item and the subtitle expected for it, covering the known types, their empty
    // cases and a type the page does not know.
    void subtitleByType_data()
    {
        QTest::addColumn<std::shared_ptr<ConfigItem>>("config");
        QTest::addColumn<QString>("subtitle");
        const QList<ConfigOption> two{configsTestOption(1, "粘贴"), configsTestOption(2, "打开右键菜单")};
        QTest::newRow("switch on") << configsTestItem("switch", true) << "开启";
        QTest::newRow("switch off") << configsTestItem("switch", false) << "关闭";
        QTest::newRow("number") << configsTestItem("number", QVariant::fromValue(qint64(16))) << "当前值: 16";
        QTest::newRow("system font") << configsTestItem("text", "默认", std::nullopt, ConfigKeys::fontFamily())
                                     << "可修改为本机已安装字体的名称,当前字体：默认";
        QTest::newRow("terminal font") << configsTestItem("text", "Mono", std::nullopt, ConfigKeys::fontFamilyTerm())
                                       << "可修改为本机已安装字体的名称,当前字体：Mono";
        // The text comes back unchanged, tags included; the subtitle function neither strips nor
        // escapes it.
        QTest::newRow("other text, markup kept plain") << configsTestItem("text", "<b>/tmp</b>") << "<b>/tmp</b>";
        QTest::newRow("option") << configsTestItem("option", QVariant::fromValue(qint64(1)), two) << "粘贴";
        // No list and an empty list both read as not set. The row with id 9 below differs: options
        // exist, but their ids are 1 and 2, so it reads as an unknown option.
        QTest::newRow("option without options") << configsTestItem("option", QVariant::fromValue(qint64(1))) << "未设置";
        QTest::newRow("option, empty options") << configsTestItem("option", QVariant::fromValue(qint64(1)), QList<ConfigOption>())
                                               << "未设置";
        QTest::newRow("option matching none") << configsTestItem("option", QVariant::fromValue(qint64(9)), two) << "未知选项";
        QTest::newRow("unknown type") << configsTestItem("colour", "red") << "未知配置类型";
    }

    void subtitleByType()
    {
        QFETCH(std::shared_ptr<ConfigItem>, config);
        QFETCH(QString, subtitle);
        // The function is static and needs just the item, so no page is opened for these rows.
        QCOMPARE(ConfigsPage::configSubtitle(*config), subtitle);
    }

    void optionMatchingNoneSelectsNothing()
    {
        ConfigsPage *page = openPage();
        // Written through the service because the box offers no entry with id 9. The page has to
        // notice the change by itself and redraw the row.
        TVX_OK(configs()->updateConfig(ConfigKeys::rightClickFunc(), QVariant::fromValue(qint64(9))));
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::rightClickFunc()), QStringLiteral("未知选项"));
        auto *options = settingRow(page, ConfigKeys::rightClickFunc())->findChild<QComboBox *>(QStringLiteral("configOption"));
        QCOMPARE(options->count(), 2);
        // In a QComboBox, -1 means no current entry. The two real options stay listed, so the user
        // can still pick a valid one.
        QCOMPARE(options->currentIndex(), -1);
    }

    // The accepted range is 6 to 72, both ends included: 6 and 72 are stored, 0 and 73 are not. A
    // refused input expects 16, the default that each row starts from.
    void numberDialog_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("letters") << "abc" << qint64(16);
        QTest::newRow("zero, below the range") << "0" << qint64(16);
        QTest::newRow("above the range") << "73" << qint64(16);
        QTest::newRow("negative") << "-12" << qint64(16);
        QTest::newRow("empty") << "" << qint64(16);
        QTest::newRow("decimal") << "12.5" << qint64(16);
        QTest::newRow("hex") << "0x10" << qint64(16);
        QTest::newRow("plain") << "20" << qint64(20);
        // Surrounding spaces and a plus sign are tolerated, so this is stored as the number 30.
        QTest::newRow("spaces and sign") << "  +30 " << qint64(30);
        QTest::newRow("lowest") << "6" << qint64(6);
        QTest::newRow("highest") << "72" << qint64(72);
    }

    // Goes the way a user does: edit button, prefilled dialog, typed text, confirm. For "  +30 "
    // the store must end at 30 and the subtitle at "当前值: 30"; for "73" both stay at 16. The dialog
    // has to close either way.
    void numberDialog()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        ConfigsPage *page = openPage();
        QVERIFY(page);
        auto *edit = settingRow(page, ConfigKeys::termFontSize())->findChild<QToolButton *>(QStringLiteral("configEdit"));
        QVERIFY(edit);
        edit->click();
        // Looked up without waiting, so the click must create the dialog before it returns.
        auto *dialog = m_window->findChild<BlurredDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("configValue"))->text(), QStringLiteral("16"));
        // A closed dialog may delete itself. The guarded pointer turns null then, so the wait
        // below can ask for visibility without touching a deleted object.
        QPointer<BlurredDialog> guard(dialog);
        answerDialog(dialog, typed);
        QTRY_VERIFY(!guard || !guard->isVisible());
        QTRY_COMPARE(wholeNumber(storedValue(ConfigKeys::termFontSize())), std::optional<qint64>(stored));
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::termFontSize()), QStringLiteral("当前值: %1").arg(stored));
    }

    // Text settings have no validation to pass: an empty answer and one with outer spaces are both
    // stored as typed, unlike numbers, where spaces are dropped.
    void textDialogStoresWhatWasTypedEmptyIncluded()
    {
        ConfigsPage *page = openPage();
        BlurredDialog *dialog = page->showTextDialog(configs()->state->stored(ConfigKeys::sftpDownloadPath()));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("configValue"));
        // On a fresh store the field shows the default download path.
        QCOMPARE(field->text(), ConfigState::getDownLoadPath());
        answerDialog(dialog, QString());
        // Qt treats a null and an empty QString as equal, so it does not matter which of the two
        // the store returns.
        QTRY_COMPARE(storedValue(ConfigKeys::sftpDownloadPath()), QVariant(QString()));
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::sftpDownloadPath()), QString());

        dialog = page->showTextDialog(configs()->state->stored(ConfigKeys::fontFamilyTerm()));
        answerDialog(dialog, QStringLiteral(" Fira Code "));
        QTRY_COMPARE(storedValue(ConfigKeys::fontFamilyTerm()), QVariant(QStringLiteral(" Fira Code ")));
        // "取消" stores nothing.
        dialog = page->showTextDialog(configs()->state->stored(ConfigKeys::fontFamily()));
        dialog->findChild<QLineEdit *>(QStringLiteral("configValue"))->setText(QStringLiteral("changed"));
        dialog->findChild<QPushButton *>(QStringLiteral("dialogCancel"))->click();
        // A write the click had started has run by then.
        QVERIFY(passLoopTurns());
        // Still the default, although the field had been changed before the cancel.
        QCOMPARE(storedValue(ConfigKeys::fontFamily()), QVariant(QStringLiteral("默认")));
    }

    // Clicks the switch on and off again, checking each time that the stored value and the
    // subtitle follow.
    void switchFlipsStoreAndRetitle()
    {
        ConfigsPage *page = openPage();
        QCOMPARE(subtitleOf(page, ConfigKeys::termCommandTips()), QStringLiteral("关闭"));
        auto *toggle = settingRow(page, ConfigKeys::termCommandTips())->findChild<QAbstractButton *>(QStringLiteral("configSwitch"));
        toggle->click();
        QTRY_COMPARE(storedValue(ConfigKeys::termCommandTips()), QVariant(true));
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::termCommandTips()), QStringLiteral("开启"));
        // Fetched again because the update may have rebuilt the row, in which case the old pointer
        // would no longer be the switch on show.
        toggle = settingRow(page, ConfigKeys::termCommandTips())->findChild<QAbstractButton *>(QStringLiteral("configSwitch"));
        QVERIFY(toggle->isChecked());
        toggle->click();
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::termCommandTips()), QStringLiteral("关闭"));
        // Compared without waiting: once the subtitle has changed, the store must already hold the
        // new value.
        QCOMPARE(storedValue(ConfigKeys::termCommandTips()), QVariant(false));
    }

    // Follows one choice through four places: the theme model, the stored option id, the card's
    // style sheet and the row's subtitle.
    void choosingLightRestylesTheOpenPage()
    {
        ConfigsPage *page = openPage();
        const QString darkCss = card(page, "通用")->styleSheet();
        QVERIFY(darkCss.contains(ConfigsPage::cardBackground(CustomAppTheme::darkTheme())));
        auto *choice = settingRow(page, ConfigKeys::themeModel())->findChild<QComboBox *>(QStringLiteral("configOption"));
        // The box entry reads "亮色" while the subtitle for the same option reads "亮色模式", so the two
        // checks use different texts.
        const int light = choice->findText(QStringLiteral("亮色"));
        QVERIFY(light >= 0);
        choice->setCurrentIndex(light);
        // QComboBox emits activated() for a user's choice and not for setCurrentIndex(), so the
        // signal is sent by hand.
        Q_EMIT choice->activated(light);
        // No wait here: the theme must switch within the signal's handler, while the write to the
        // store may finish later. The light option has id 2.
        QCOMPARE(mainThemeModel().value(), LightThemeModel);
        QTRY_COMPARE(wholeNumber(storedValue(ConfigKeys::themeModel())), std::optional<qint64>(2));
        // The card can be missing for a moment while the page is rebuilt, hence the pointer test
        // before its style sheet is read.
        QTRY_VERIFY(card(page, "通用")
                    && card(page, "通用")->styleSheet().contains(ConfigsPage::cardBackground(CustomAppTheme::lightTheme())));
        QTRY_COMPARE(subtitleOf(page, ConfigKeys::themeModel()), QStringLiteral("亮色模式"));
    }

    // Opening the page must request each list exactly once, and opening it again must request it
    // once more rather than reuse the earlier answer. With n requests counted beforehand, the
    // totals are n + 1 and then n + 2.
    void listsAreFetchedAtEachOpening()
    {
        // The stand-in serves every function of the class: whatever an earlier one still
        // had on its way arrives before the marker, and each list counts from there.
        QVERIFY(m_server->passMarker());
        const int friends = m_server->requestsTo("GET", "/friends").size();
        const int qrCodes = m_server->requestsTo("GET", "/groups_qrcode").size();
        QVERIFY(openPage());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/friends").size(), friends + 1, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/groups_qrcode").size(), qrCodes + 1, 30000);
        // Leaves the settings page, so that the next openPage() counts as a new opening.
        ServiceContainer::instance().ensure<IndexLogic>()->navigate(QStringLiteral("/hosts"));
        QVERIFY(openPage());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/friends").size(), friends + 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/groups_qrcode").size(), qrCodes + 2, 30000);
    }

    void qrCodesLoadOrShowTheBlurredPlaceholder()
    {
        server().qrCodes().append(QJsonObject{{"id", 2}, {"name", "空"}, {"url", ""}, {"type", 1}, {"state", 1}});
        ConfigsPage *page = openPage();
        auto logic = ServiceContainer::instance().find<ConfigsLogic>();
        QTRY_COMPARE(logic->state->qrCodes.size(), 2);
        QList<NetworkPicture *> pictures;
        // The list is filled again at each poll, so once the check passes it holds the widgets
        // that met it.
        QTRY_VERIFY((pictures = card(page, "交流群相关")->findChildren<NetworkPicture *>(QStringLiteral("qrPicture"))).size() == 2);
        QCOMPARE(pictures.at(0)->size(), QSize(150, 150));
        QVERIFY(!pictures.at(0)->property("placeholder").toBool());
        // The picture arrives over HTTP after the widget exists, so this one is awaited.
        QTRY_VERIFY(!pictures.at(0)->picture().isNull());
        QVERIFY(pictures.at(1)->property("placeholder").toBool());
        // Blurred: the black-and-white pattern has turned into many greys.
        const QImage image = pictures.at(1)->picture().toImage();
        // Samples every third pixel in both directions. A sharp two-colour pattern would give 2
        // distinct values; more than 20 shows that the blur mixed them.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 3)
            for (int x = 0; x < image.width(); x += 3)
                colours.insert(image.pixel(x, y));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
        // Picture requests must go out without the "itoken" header.
        for (const HttpRequestSeen &r : m_server->requestsTo("GET", "/assets/qrcode-1.png"))
            QVERIFY(!r.hasHeader("itoken"));
    }

    void partnerLogoFollowsTheThemeAndOpensWebAddressesOnly()
    {
        const QString base = m_server->baseUrl();
        // A partner whose address is a local file, to show that a click on its logo opens nothing.
        server().partners().append(QJsonObject{{"id", 2}, {"name", "伙伴二"}, {"description", "本地文件"}, {"svgBlack", QString(base + "/assets/p2-black.svg")}, {"svgWhite", QString(base + "/assets/p2-white.svg")}, {"url", "file:///etc/passwd"}, {"state", 1}});
        ConfigsPage *page = openPage();
        auto logic = ServiceContainer::instance().find<ConfigsLogic>();
        QTRY_COMPARE(logic->state->friends.size(), 2);
        QList<NetworkPicture *> logos;
        QTRY_VERIFY((logos = page->findChildren<NetworkPicture *>(QStringLiteral("partnerLogo"))).size() == 2);
        // The dark theme takes the address from svgBlack and the light one from svgWhite, as the
        // check after the switch shows.
        QCOMPARE(logos.at(0)->source(), base + "/assets/partner-1-black.svg");
        QTRY_VERIFY(!logos.at(0)->picture().isNull());
        QTest::mouseClick(logos.at(0), Qt::LeftButton);
        QTest::mouseClick(logos.at(1), Qt::LeftButton);
        // Both logos were clicked, yet just the web address is recorded. The "file" handler is
        // registered too, so a local address that got through would appear as a second entry.
        QCOMPARE(m_urls.opened, (QList<QUrl>{QUrl(base + "/partners/1")}));

        mainThemeModel().set(LightThemeModel);
        // Each poll looks the logos up anew, since the switch may replace them, and isEmpty()
        // guards the at(0) calls. The new logo must also be visible within the page, not merely
        // created.
        QTRY_VERIFY(!page->findChildren<NetworkPicture *>(QStringLiteral("partnerLogo")).isEmpty()
                    && page->findChildren<NetworkPicture *>(QStringLiteral("partnerLogo")).at(0)->isVisibleTo(page)
                    && page->findChildren<NetworkPicture *>(QStringLiteral("partnerLogo")).at(0)->source()
                           == base + "/assets/partner-1-white.svg");
        QTRY_VERIFY(!m_server->requestsTo("GET", "/assets/partner-1-white.svg").isEmpty());
        // Covers the logos of both themes, as the white one has been requested by now.
        for (const HttpRequestSeen &r : m_server->requests()) {
            if (r.path.startsWith(QLatin1String("/assets/")))
                QVERIFY(!r.hasHeader("itoken"));
        }
    }

    void feedbackOpensTheServersPageOrNothing()
    {
        ConfigsPage *page = openPage();
        page->findChild<QPushButton *>(QStringLiteral("feedback"))->click();
        QCOMPARE(m_urls.opened, (QList<QUrl>{QUrl(m_server->baseUrl() + "/feedback")}));
        m_urls.opened.clear();
        // The service is remade with no address in the environment, while the page stays open. The
        // second click must therefore use the address of that moment, not one kept from when the
        // page was built.
        resetHttpService();
        qunsetenv("TAVRIX_SERVER_URL");
        makeHttpService();
        // An empty address means there is nothing to open, and the click must then leave the
        // recorder empty.
        QCOMPARE(ConfigsPage::feedbackAddress(), QString());
        page->findChild<QPushButton *>(QStringLiteral("feedback"))->click();
        QVERIFY(m_urls.opened.isEmpty());
    }

    void highlightCardOpensTheRulesPage()
    {
        ConfigsPage *page = openPage();
        page->findChild<QToolButton *>(QStringLiteral("highlightEdit"))->click();
        auto *dialog = m_window->findChild<BlurredDialog *>();
        QVERIFY(dialog);
        // The dialog is a frame around the rules page, which it exposes as child().
        QVERIFY(qobject_cast<HighlightSettingsPage *>(dialog->child()));
        // The box is 500 wide inside a window of 1300, so it must not stretch with the window.
        QCOMPARE(dialog->boxRect().width(), 500);
    }
};

// Creates the application object and runs the private slots as tests. The moc include after it is
// needed because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(TestConfigsPage)
#include "tst_configspage.moc"
