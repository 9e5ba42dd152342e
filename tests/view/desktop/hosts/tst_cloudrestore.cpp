#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/CloudDownload.h"
#include "view/desktop/hosts/HostsPage.h"
#include "view/desktop/hosts/HostsTable.h"
#include "view/desktop/hosts/SyncPasswordDialogs.h"
#include "support/TestSupport.h"
#include "support/UnansweredServer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QToolButton>

using namespace tavrix;
using namespace tavrix::test;

// The host list's cloud links, the restore dialog and the sync password dialogs, on the
// whole program state against the stand-in of the account server.
class TestCloudRestore : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    QStringList m_toasts;
    QStringList m_snackbars;
    qint64 m_userId = 0;

    AccountServer &server() { return m_server->accountServer(); }
    static std::shared_ptr<ConfigServiceLogic> config() { return ServiceContainer::instance().find<ConfigServiceLogic>(); }

    void setSetting(const QString &name, const std::optional<QVariant> &value)
    {
        if (!value) {
            auto box = m_fixture.box<ConfigItem>("configs");
            TVX_OK(box.remove(name));
            return;
        }
        auto item = std::make_shared<ConfigItem>(*config()->state->stored(name));
        item->value = *value;
        TVX_OK(config()->saveConfig(item));
    }
    QString syncPassword()
    {
        const auto item = QCoro::waitFor(config()->loadConfig("syn_pwd"));
        return item && item.value() ? item.value()->value.toString() : QStringLiteral("<none>");
    }

    BlurredDialog *topDialog() const
    {
        const auto dialogs = m_window->findChildren<BlurredDialog *>();
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if ((*it)->isVisible() && !(*it)->property("closing").toBool())
                return *it;
        }
        return nullptr;
    }
    template<typename T>
    T *shown(const char *name) const
    {
        BlurredDialog *dialog = topDialog();
        return dialog ? dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // A press on the barrier, away from the box.
    void tapOutside()
    {
        BlurredDialog *dialog = topDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        QCoreApplication::processEvents();
    }

    QString addBackup(const QString &numberContent, const QString &password = QStringLiteral("Zq9-pw"))
    {
        const QByteArray snapshot = R"({"hosts":[{"id":"cloud-h","ipAddress":"10.1.1.1","port":22,"groupId":"default","username":"root",)"
                                    R"("password":null,"name":"from the cloud","remark":null,"lastConnection":null,"order":null,)"
                                    R"("connectionType":0,"encoding":"utf-8","syncStatus":0,"certificateId":null,"version":1,"connectStatus":0}],)"
                                    R"("commands":[],"certificates":[],"groups":[],"commandGroups":[],"notes":[],"noteGroups":[]})";
        const auto content = QCoro::waitFor(SyncCipher::encryption(password, QString::fromUtf8(snapshot)));
        return content ? server().addBackup(m_userId, content.value(), numberContent) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { m_toasts.append(title + QLatin1Char('/') + text); });
        connect(&ToastBus::instance(), &ToastBus::snackbarRequested, this,
                [this](const QString &title, const QString &text) { m_snackbars.append(title + QLatin1Char('|') + text); });
    }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        m_userId = server().addAccount("cloud", "pw", "cloud@127.0.0.1");
        {
            auto user = std::make_shared<UserModel>();
            user->id = QString::number(m_userId);
            user->name = QStringLiteral("cloud");
            user->token = server().signIn(m_userId);
            auto users = std::make_shared<UserServiceLogic>();
            TVX_OK(users->addUser(user));
        }
        m_fixture.restart();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        m_window->show();
        AppContext::setMainWindow(m_window.get());
        HttpService::setSyncPasswordPrompt(&sync_password::ask);
        makeHttpService();
        QTRY_VERIFY_WITH_TIMEOUT(config()->state->stored("syn_pwd") != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/user").size(), 1, 10000);
        setSetting("syn_pwd", QString("Zq9-pw"));
        m_server->clearRequests();
        m_toasts.clear();
        m_snackbars.clear();
    }

    void cleanup()
    {
        m_window.reset();
        AppContext::setMainWindow(nullptr);
        HttpService::setSyncPasswordPrompt({});
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    void noBackupsSaySo()
    {
        CloudDownload *dialog = CloudDownload::open();
        QTRY_COMPARE(m_server->requestsTo("GET", "/synV2").size(), 1);
        auto *empty = dialog->findChild<QLabel *>("cloudDownloadEmpty");
        // "No data" once the server has answered with its empty list.
        QTRY_COMPARE(empty->text(), QStringLiteral("云端暂无同步数据"));
        QVERIFY(empty->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>("cloudDownloadTitle")->text(), QStringLiteral("从云端恢复"));
        QVERIFY(dialog->findChildren<QWidget *>("cloudCard").isEmpty());
    }

    // Without an account server, or with one that refuses connections, the dialog says
    // which; "no data" is never said for a server that did not answer.
    void withoutAServerTheDialogSaysWhy_data()
    {
        test::addUnansweredServerRows();
    }
    void withoutAServerTheDialogSaysWhy()
    {
        QFETCH(bool, configured);
        resetHttpService();
        QVERIFY(test::pointAtUnansweredServer(configured));
        makeHttpService();
        CloudDownload *dialog = CloudDownload::open();
        auto *line = dialog->findChild<QLabel *>("cloudDownloadEmpty");
        const QString expected = configured ? HttpService::noAnswerText() : HttpService::noServerText();
        QTRY_COMPARE_WITH_TIMEOUT(line->text(), expected, 60000);
        QVERIFY(line->isVisible());
        // A sync password is only worth resetting where a server keeps backups.
        QCOMPARE(dialog->resetButton()->isVisibleTo(dialog), configured);
        QVERIFY(dialog->findChildren<QWidget *>("cloudCard").isEmpty());
        // Nothing in the dialog says there is no data.
        for (const QLabel *label : dialog->findChildren<QLabel *>())
            QVERIFY2(!label->text().contains(QStringLiteral("暂无")), qPrintable(label->text()));
        // Whatever the failed request queued has run by now, and the line still says why.
        QVERIFY(test::passLoopTurns());
        QCOMPARE(line->text(), expected);
    }

    void cardFigures_data()
    {
        QTest::addColumn<QString>("numberContent");
        QTest::addColumn<QStringList>("figures");
        const QString whole = R"({"hosts":3,"commands":0,"certificates":1,"groups":2,"commandGroups":0,)"
                              R"("notes":12,"noteGroups":1,"forwards":4,"size":0})";
        const QStringList none{"-", "-", "-", "-"};
        QTest::newRow("counts") << whole << QStringList({"3", "0", "12", "0 kb"});
        QTest::newRow("without forwards") << QString(whole).replace(R"("forwards":4,)", "")
                                          << QStringList({"3", "0", "12", "0 kb"});
        QTest::newRow("not JSON") << "3 hosts" << none;
        QTest::newRow("a list") << "[3,0,12,0]" << none;
        QTest::newRow("member missing") << QString(whole).replace(R"("noteGroups":1,)", "") << none;
        QTest::newRow("a fraction") << QString(whole).replace(R"("size":0)", R"("size":0.5)") << none;
        QTest::newRow("a text") << QString(whole).replace(R"("hosts":3)", R"("hosts":"3")") << none;
    }
    void cardFigures()
    {
        QFETCH(QString, numberContent);
        QFETCH(QStringList, figures);
        addBackup(numberContent);
        CloudDownload *dialog = CloudDownload::open();
        QTRY_COMPARE(dialog->findChildren<QWidget *>("cloudCard").size(), 1);
        QVERIFY(!dialog->findChild<QLabel *>("cloudDownloadEmpty")->isVisible());
        QWidget *card = dialog->findChild<QWidget *>("cloudCard");
        QStringList texts;
        for (const char *name : {"figureHosts", "figureCommands", "figureNotes", "figureSize"})
            texts << card->findChild<QLabel *>(QString::fromLatin1(name))->text();
        QCOMPARE(texts, figures);
        QVERIFY(card->findChild<QLabel *>("cloudCardTime")->text().startsWith(QStringLiteral("备份时间: 2026-01-01 08:")));
    }

    void eachOpeningAsksAgain()
    {
        CloudDownload::open();
        QTRY_COMPARE(m_server->requestsTo("GET", "/synV2").size(), 1);
        topDialog()->closeDialog();
        addBackup("{}");
        addBackup("{}");
        CloudDownload *dialog = CloudDownload::open();
        QTRY_COMPARE(dialog->findChildren<QWidget *>("cloudCard").size(), 2);
        QCOMPARE(m_server->requestsTo("GET", "/synV2").size(), 2);
        // The box grew with the list that arrived after it opened: the last card is inside it.
        QWidget *box = topDialog()->findChild<QWidget *>("dialogBox");
        QWidget *last = dialog->findChildren<QWidget *>("cloudCard").last();
        QTRY_VERIFY(box->rect().contains(last->mapTo(box, QPoint(0, last->height() - 1))));
    }

    void theDownloadButtonRestores()
    {
        addBackup("{}");
        QPointer<CloudDownload> dialog = CloudDownload::open();
        QVERIFY(dialog->resetButton()->isVisibleTo(dialog));
        QTRY_COMPARE(dialog->findChildren<QWidget *>("cloudCard").size(), 1);
        dialog->findChild<QToolButton *>("cloudCardRestore")->click();
        QTRY_COMPARE(m_snackbars, QStringList({"成功|同步成功"}));
        const auto host = ServiceContainer::instance().find<HostServiceLogic>()->getHostById("cloud-h");
        QVERIFY(host);
        QCOMPARE(host->name, QStringLiteral("from the cloud"));
        // Done: the dialog closes.
        QTRY_VERIFY(!topDialog());
        QTRY_VERIFY(!dialog);
    }

    // A restore that fails leaves the dialog open for another try.
    void aFailedRestoreKeepsTheDialog()
    {
        addBackup("{}", QStringLiteral("another-password"));
        CloudDownload *dialog = CloudDownload::open();
        QTRY_COMPARE(dialog->findChildren<QWidget *>("cloudCard").size(), 1);
        dialog->findChild<QToolButton *>("cloudCardRestore")->click();
        QTRY_COMPARE(m_snackbars, QStringList({"错误|未能从云端同步数据"}));
        QVERIFY(test::passLoopTurns());
        QCOMPARE(topDialog()->findChild<CloudDownload *>(), dialog);
        QVERIFY(dialog->isVisible());
    }

    void resetSyncPassword_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("afterwards");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("stored") << true << true << "" << QStringList({"已重置/本地同步密码已被重置!"});
        QTest::newRow("not stored") << false << true << "<none>" << QStringList();
        QTest::newRow("dismissed") << true << false << "Zq9-pw" << QStringList();
    }
    void resetSyncPassword()
    {
        QFETCH(bool, stored);
        QFETCH(bool, confirm);
        QFETCH(QString, afterwards);
        QFETCH(QStringList, toasts);
        if (!stored)
            setSetting("syn_pwd", std::nullopt);
        CloudDownload *dialog = CloudDownload::open();
        QCOMPARE(dialog->resetButton()->text(), QStringLiteral("重置同步密码"));
        dialog->resetButton()->click();
        QTRY_VERIFY(shown<QPushButton>("resetSyncPasswordOk"));
        QCOMPARE(shown<QPushButton>("resetSyncPasswordOk")->text(), QStringLiteral("我已知晓,确认重置"));
        if (confirm)
            shown<QPushButton>("resetSyncPasswordOk")->click();
        else
            tapOutside();
        QTRY_VERIFY(!shown<QPushButton>("resetSyncPasswordOk"));
        if (!toasts.isEmpty())
            QTRY_COMPARE(m_toasts, toasts);
        // The reset runs on from the click; once the loop has passed it, nothing else follows.
        QVERIFY(test::passLoopTurns());
        QCOMPARE(syncPassword(), afterwards);
        QCOMPARE(m_toasts, toasts);
    }

    void thePasswordIsAskedForInTwoDialogs_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("cancelled") << "Zq9-typed"
                                   << "Zq9-typed" << true << "" << QStringList({"提示/输入不能为空"});
        QTest::newRow("second empty") << "Zq9-typed"
                                      << "" << false << "" << QStringList({"提示/输入不能为空"});
        QTest::newRow("different") << "Zq9-typed"
                                   << "Zq9-other" << false << ""
                                   << QStringList({"提示/两次密码输入不一致"});
        QTest::newRow("equal") << "Zq9-typed"
                               << "Zq9-typed" << false << "Zq9-typed" << QStringList();
    }
    void thePasswordIsAskedForInTwoDialogs()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, cancel);
        QFETCH(QString, result);
        QFETCH(QStringList, toasts);
        setSetting("syn_pwd", QString());
        std::optional<QString> answer;
        QCoro::connect(httpService()->checkSynPwd(), this, [&answer](const QString &pwd) { answer = pwd; });

        // The notice first; a tap outside leaves it up.
        QTRY_VERIFY(shown<QWidget>(sync_password::NoticeName));
        QVERIFY(shown<QLabel>("syncNoticeText")->text().startsWith(QStringLiteral("云同步开启之前需设置同步密码:\n1.该密码仅保存在本地")));
        auto *notice = shown<QLabel>("syncNoticeText");
        QVERIFY(notice->height() >= notice->heightForWidth(notice->width())); // no line cut off
        tapOutside();
        QVERIFY(shown<QWidget>(sync_password::NoticeName));
        shown<QPushButton>("syncNoticeOk")->click();

        QTRY_VERIFY(shown<QWidget>(sync_password::DialogName));
        tapOutside();
        QVERIFY(shown<QWidget>(sync_password::DialogName));
        auto *a = shown<QLineEdit>("syncPasswordFirst");
        auto *b = shown<QLineEdit>("syncPasswordSecond");
        QCOMPARE(shown<QLabel>("syncPasswordFirstLabel")->text(), QStringLiteral("同步密码"));
        QCOMPARE(shown<QLabel>("syncPasswordSecondLabel")->text(), QStringLiteral("确认同步密码"));
        QCOMPARE(shown<QLabel>("syncPasswordFirstLabel")->buddy(), a);
        QCOMPARE(shown<QLabel>("syncPasswordSecondLabel")->buddy(), b);
        QCOMPARE(a->placeholderText(), QStringLiteral("请输入密码"));
        QCOMPARE(b->placeholderText(), QStringLiteral("请重复密码"));
        QCOMPARE(a->echoMode(), QLineEdit::Password);
        // The eye shows one field's text, not the other's.
        a->findChild<QAction *>("syncPasswordFirstEye")->trigger();
        QCOMPARE(a->echoMode(), QLineEdit::Normal);
        QCOMPARE(b->echoMode(), QLineEdit::Password);
        a->setText(first);
        b->setText(second);
        shown<QPushButton>(cancel ? "syncPasswordCancel" : "syncPasswordOk")->click();

        QTRY_VERIFY(answer.has_value());
        QCOMPARE(*answer, result);
        QCOMPARE(m_toasts, toasts);
        QCOMPARE(syncPassword(), result);
        QVERIFY(!topDialog());
    }

    void theUploadLinkAlwaysUploads()
    {
        setSetting("open_sync", false);
        auto *page = new HostsPage(m_window.get());
        page->show();
        page->findChild<QPushButton *>("syncUpLink")->click();
        QTRY_COMPARE(m_server->requestsTo("POST", "/synV2").size(), 1);
        QTRY_VERIFY(m_toasts.contains("同步完成/全部数据已同步完成"));
        QCOMPARE(server().backups(m_userId).size(), 1);
    }

    void aChangeUploadsWhenSetTo_data()
    {
        QTest::addColumn<qint64>("syncTime");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("uploads");
        QTest::newRow("every change, on") << qint64(2) << true << 1;
        QTest::newRow("every change, off") << qint64(2) << false << 0;
        QTest::newRow("before quitting, on") << qint64(1) << true << 0;
    }
    void aChangeUploadsWhenSetTo()
    {
        QFETCH(qint64, syncTime);
        QFETCH(bool, open);
        QFETCH(int, uploads);
        setSetting("sync_time", syncTime);
        setSetting("open_sync", open);
        TVX_OK(ServiceContainer::instance().find<HostServiceLogic>()->addHost(makeHost("new-host")));
        if (uploads)
            QTRY_COMPARE(m_server->requestsTo("POST", "/synV2").size(), uploads);
        if (uploads)
            QTRY_VERIFY(m_toasts.contains("同步完成/全部数据已同步完成"));
        // No further upload: the loop has passed the change, and a request sent after it
        // has reached the server.
        QVERIFY(test::passLoopTurns());
        QVERIFY(m_server->passMarker());
        QCOMPARE(m_server->requestsTo("POST", "/synV2").size(), uploads);
    }
};

QTEST_MAIN(TestCloudRestore)
#include "tst_cloudrestore.moc"
