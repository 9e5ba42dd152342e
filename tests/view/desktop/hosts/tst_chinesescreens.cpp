#include "core/logic/LogicTestFixture.h"
#include "core/common/util/SyncCipher.h"
#include "core/common/util/Toast.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/http/HttpService.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "core/session/TermAuth.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/CloudDownload.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/hosts/SyncPasswordDialogs.h"
#include "view/desktop/hosts/add/CertificateContent.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "support/ChineseTexts.h"
#include "support/TestSupport.h"
#include "support/UnansweredServer.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

// Rows of log-in questions.
Q_DECLARE_METATYPE(tavrix::TermSecretRequest)

using namespace tavrix;
using namespace tavrix::test;

// The screens of the host list's cloud links, the sync password, the host and certificate
// dialogs and a terminal's log-in questions speak Chinese only: none of their words is one
// of the English ones that used to slip through.
class TestChineseScreens : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    QStringList m_messages;
    qint64 m_userId = 0;

    AccountServer &server() { return m_server->accountServer(); }
    static std::shared_ptr<ConfigServiceLogic> config() { return ServiceContainer::instance().find<ConfigServiceLogic>(); }

    // Fails with the English words found in what the dialog shows, after checking it
    // shows any words at all.
    bool speaksChinese(const QWidget *screen, const char *what)
    {
        if (!screen) {
            qWarning("%s: not shown", what);
            return false;
        }
        const QStringList words = wordsOf(screen);
        const QStringList english = englishIn(words);
        if (words.isEmpty() || !english.isEmpty()) {
            qWarning("%s: %s", what, qPrintable(english.join(QStringLiteral(" | "))));
            return false;
        }
        return true;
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

    void setSyncPassword(const QString &value)
    {
        auto item = std::make_shared<ConfigItem>(*config()->state->stored(QStringLiteral("syn_pwd")));
        item->value = value;
        TVX_OK(config()->saveConfig(item));
    }

    QString addBackup(const QString &password)
    {
        const QByteArray snapshot = R"({"hosts":[],"commands":[],"certificates":[],"groups":[],"commandGroups":[],"notes":[],"noteGroups":[]})";
        const auto content = QCoro::waitFor(SyncCipher::encryption(password, QString::fromUtf8(snapshot)));
        return content ? server().addBackup(m_userId, content.value(), QStringLiteral("{}")) : QString();
    }

    // Restores the one backup there is and waits for its message.
    void restoreTheBackup()
    {
        CloudDownload *dialog = CloudDownload::open();
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->findChildren<QWidget *>(QStringLiteral("cloudCard")).size(), 1);
        QVERIFY(speaksChinese(topDialog(), "the restore dialog"));
        m_messages.clear();
        dialog->findChild<QToolButton *>(QStringLiteral("cloudCardRestore"))->click();
        QTRY_VERIFY(!m_messages.isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        const auto take = [this](const QString &title, const QString &text) { m_messages << title << text; };
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this, take);
        connect(&ToastBus::instance(), &ToastBus::snackbarRequested, this, take);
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
        QTRY_VERIFY_WITH_TIMEOUT(config()->state->stored(QStringLiteral("syn_pwd")) != nullptr, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->requestsTo("GET", "/user").size(), 1, 10000);
        setSyncPassword(QStringLiteral("Zq9-pw"));
        m_messages.clear();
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

    void theEnglishWordsAreFound()
    {
        QCOMPARE(englishIn({QStringLiteral("Password"), QStringLiteral("Password:"), QStringLiteral("成功"),
                            QStringLiteral("Success"), QStringLiteral("cancel"), QStringLiteral("OK"),
                            QStringLiteral("KeyBoard"), QStringLiteral("Bookmark")}),
                 QStringList({"Password", "Password:", "Success", "cancel", "OK"}));
    }

    void theSyncPasswordDialogs()
    {
        setSyncPassword(QString());
        std::optional<QString> answer;
        QCoro::connect(httpService()->checkSynPwd(), this, [&answer](const QString &pwd) { answer = pwd; });
        QTRY_VERIFY(shown<QWidget>(sync_password::NoticeName));
        QVERIFY(speaksChinese(topDialog(), "the sync password notice"));
        shown<QPushButton>("syncNoticeOk")->click();
        QTRY_VERIFY(shown<QWidget>(sync_password::DialogName));
        QVERIFY(speaksChinese(topDialog(), "the sync password dialog"));
        shown<QPushButton>("syncPasswordCancel")->click();
        QTRY_VERIFY(answer.has_value());
        QVERIFY2(englishIn(m_messages).isEmpty(), qPrintable(m_messages.join(QLatin1Char('/'))));
    }

    void theRestoreDialogAndItsMessages()
    {
        addBackup(QStringLiteral("Zq9-pw"));
        restoreTheBackup();
        QTRY_COMPARE(m_messages, QStringList({"成功", "同步成功"}));
        QTRY_VERIFY(!topDialog());
    }

    void aFailedRestoresMessage()
    {
        addBackup(QStringLiteral("another-password"));
        restoreTheBackup();
        QVERIFY(passLoopTurns());
        QVERIFY(m_messages.contains(QStringLiteral("未能从云端同步数据")));
        QVERIFY2(englishIn(m_messages).isEmpty(), qPrintable(m_messages.join(QLatin1Char('/'))));
    }

    void theRestoreDialogWithoutAServer_data() { addUnansweredServerRows(); }
    void theRestoreDialogWithoutAServer()
    {
        QFETCH(bool, configured);
        resetHttpService();
        QVERIFY(pointAtUnansweredServer(configured));
        makeHttpService();
        CloudDownload *dialog = CloudDownload::open();
        QVERIFY(dialog);
        auto *line = dialog->findChild<QLabel *>(QStringLiteral("cloudDownloadEmpty"));
        QTRY_VERIFY_WITH_TIMEOUT(line->isVisible() && !line->text().isEmpty(), 60000);
        QVERIFY(speaksChinese(topDialog(), "the restore dialog without a server"));
    }

    void theHostDialogAndItsCertificateDialog()
    {
        TVX_OK(ServiceContainer::instance().ensure<HostServiceLogic>()->initBox());
        TVX_OK(ServiceContainer::instance().ensure<GroupServiceLogic>()->initBox());
        TVX_OK(ServiceContainer::instance().ensure<CertificateServiceLogic>()->initBox());
        HostDialogLayer *dialog = openHostDialog();
        QVERIFY(dialog);
        auto addLogic = ServiceContainer::instance().find<AddLogic>();
        for (int type : {0, 1, 2}) {
            addLogic->state->authType.set(type);
            QVERIFY(speaksChinese(dialog, "the host dialog"));
        }
        addLogic->changeTab(AddLogic::CertificatesTab);
        auto *tab = dialog->findChild<CertificateContent *>();
        QVERIFY(tab);
        tab->showAddCertificateDialog();
        BlurredDialog *certificate = topDialog();
        QVERIFY(certificate && certificate != static_cast<QWidget *>(dialog));
        shown<QPlainTextEdit>("privateKeyField")->setPlainText(QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY----- b3Bl"));
        shown<QPushButton>("certificateConfirmButton")->click();
        QTRY_VERIFY(shown<QLabel>("privateKeyProblem") && shown<QLabel>("privateKeyProblem")->isVisible());
        QVERIFY(speaksChinese(certificate, "the certificate dialog with its refusal"));
    }

    void aTerminalsPasswordQuestions_data()
    {
        QTest::addColumn<TermSecretRequest>("request");
        QTest::newRow("the program's own") << termauth::passwordRequest(true);
        const QString prompt = QStringLiteral("Password: ");
        QTest::newRow("the server's standard prompt") << TermSecretRequest{prompt, prompt, prompt, true};
        const QString bare = QStringLiteral("password:");
        QTest::newRow("in small letters") << TermSecretRequest{bare, bare, bare, false};
    }

    void aTerminalsPasswordQuestions()
    {
        QFETCH(TermSecretRequest, request);
        DialogTermPrompter prompter;
        std::optional<std::optional<QString>> answer;
        QCoro::connect(prompter.askSecret(request), this,
                       [&answer](std::optional<QString> given) { answer = std::move(given); });
        QTRY_VERIFY(shown<QWidget>("termSecretDialog"));
        QVERIFY(speaksChinese(topDialog(), "the log-in's password question"));
        QCOMPARE(shown<QLabel>("dialogTitle")->text(), QStringLiteral("要求密码"));
        QCOMPARE(shown<QLabel>("fieldLabel")->text(), QStringLiteral("密码"));
        QCOMPARE(shown<QLineEdit>("secretField")->placeholderText(), QStringLiteral("请输入密码"));
        shown<QLineEdit>("secretField")->setText(QStringLiteral("typed"));
        shown<QPushButton>("okButton")->click();
        QTRY_VERIFY(answer.has_value());
        QCOMPARE(answer->value_or(QString()), QStringLiteral("typed"));
    }
};

QTEST_MAIN(TestChineseScreens)
#include "tst_chinesescreens.moc"
