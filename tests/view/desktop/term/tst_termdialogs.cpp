#include "support/TestSupport.h"
#include "core/model/term/TermAuth.h"
#include "platform/ssh/SshTestUtil.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/dialogs/TermSecretDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace tavrix;
using namespace tavrix::test;


// The log-in dialogs as the user meets them: over the main window, not closed by a click
// beside them.
class TestTermDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    DialogTermPrompter prompter;

    template<typename T>
    T *shown()
    {
        T *found = nullptr;
        (void)QTest::qWaitFor([&] {
            for (T *candidate : window->findChildren<T *>()) {
                if (candidate->isVisible())
                    found = candidate;
            }
            return found != nullptr;
        }, 10000);
        return found;
    }

    BlurredDialog *dialogOf(QWidget *content)
    {
        for (QWidget *w = content; w; w = w->parentWidget()) {
            if (auto *dialog = qobject_cast<BlurredDialog *>(w))
                return dialog;
        }
        return nullptr;
    }

    // A press on the dimmed barrier, outside the box.
    void tapOutside(BlurredDialog *dialog)
    {
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        window->show();
        AppContext::setMainWindow(window.get());
    }

    void cleanup()
    {
        AppContext::setMainWindow(nullptr);
        window.reset();
    }

    void passwordDialog()
    {
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        detail::storeResult(prompter.askSecret(TermSecretRequest{"要求密码", "Password", "请输入密码", false}), answer);
        TermSecretDialog *content = shown<TermSecretDialog>();
        QVERIFY(content);
        QCOMPARE(content->findChild<QLabel *>("dialogTitle")->text(), QStringLiteral("要求密码"));
        QCOMPARE(content->findChild<QLabel *>("fieldLabel")->text(), QStringLiteral("Password"));
        QCOMPARE(content->field()->placeholderText(), QStringLiteral("请输入密码"));
        QVERIFY(!content->isCancellable());

        // Hidden at first; the eye shows and hides it.
        QCOMPARE(content->field()->echoMode(), QLineEdit::Password);
        content->revealButton()->click();
        QCOMPARE(content->field()->echoMode(), QLineEdit::Normal);
        content->revealButton()->click();
        QCOMPARE(content->field()->echoMode(), QLineEdit::Password);

        BlurredDialog *dialog = dialogOf(content);
        QVERIFY(dialog);
        tapOutside(dialog);
        QTest::keyClick(content->field(), Qt::Key_Escape);
        QVERIFY(content->isVisible());
        QVERIFY(!answer->has_value());

        QTest::keyClicks(content->field(), "s3cret");
        content->okButton()->click();
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, std::optional<QString>("s3cret"));
        QTRY_VERIFY(!window->findChild<BlurredDialog *>());
    }

    void promptDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::optional<QString>>("expected");
        QTest::newRow("ok with text") << "ok" << std::optional<QString>("123456");
        QTest::newRow("enter") << "enter" << std::optional<QString>("123456");
        QTest::newRow("cancel") << "cancel" << std::optional<QString>();
        QTest::newRow("escape") << "escape" << std::optional<QString>();
    }
    void promptDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(std::optional<QString>, expected);
        auto answer = std::make_shared<std::optional<std::optional<QString>>>();
        detail::storeResult(prompter.askSecret(TermSecretRequest{"Code: ", "Code: ", "Code: ", true}), answer);
        TermSecretDialog *content = shown<TermSecretDialog>();
        QVERIFY(content && content->isCancellable());
        tapOutside(dialogOf(content));
        QVERIFY(content->isVisible());
        QTest::keyClicks(content->field(), "123456");
        if (how == "ok")
            content->okButton()->click();
        else if (how == "enter")
            QTest::keyClick(content->field(), Qt::Key_Return);
        else if (how == "cancel")
            content->cancelButton()->click();
        else
            QTest::keyClick(content->field(), Qt::Key_Escape);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, expected);
    }

    void hostKeyDialog_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("accept");
        QTest::newRow("new, accepted") << false << true;
        QTest::newRow("new, refused") << false << false;
        QTest::newRow("changed, accepted") << true << true;
        QTest::newRow("changed, refused") << true << false;
    }
    void hostKeyDialog()
    {
        QFETCH(bool, changed);
        QFETCH(bool, accept);
        SshHostKeyInfo key;
        key.address = QStringLiteral("10.0.0.7");
        key.port = 2222;
        key.keyType = QStringLiteral("ssh-ed25519");
        key.fingerprint = QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");
        key.status = changed ? SshHostKeyInfo::Status::Changed : SshHostKeyInfo::Status::New;
        auto answer = std::make_shared<std::optional<bool>>();
        detail::storeResult(prompter.confirmHostKey(key), answer);
        HostKeyDialog *content = shown<HostKeyDialog>();
        QVERIFY(content);
        QVERIFY(content->keyTypeLabel()->text().contains(key.keyType));
        QVERIFY(content->fingerprintLabel()->text().contains(key.fingerprint));
        QVERIFY(content->messageLabel()->text().contains(QStringLiteral("10.0.0.7:2222")));
        QCOMPARE(content->titleLabel()->text().contains(QStringLiteral("已改变")), changed);
        QCOMPARE(content->messageLabel()->text().contains(QStringLiteral("冒充")), changed);
        // A changed key is not accepted by a reflexive Enter.
        QCOMPARE(content->rejectButton()->isDefault(), changed);

        tapOutside(dialogOf(content));
        QVERIFY(content->isVisible());
        (accept ? content->acceptButton() : content->rejectButton())->click();
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, accept);
    }

    // A server's prompt is its text, never markup of this program's dialog.
    void serverTextIsShownLiterally_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("bold") << QStringLiteral("<b>x</b> Password: ");
        QTest::newRow("image") << QStringLiteral("<img src=\"/usr/share/icons/ok.png\"> host key verified");
        QTest::newRow("table") << QStringLiteral("<table><tr><td bgcolor=green>✔</td></tr></table>");
    }
    void serverTextIsShownLiterally()
    {
        QFETCH(QString, text);
        auto host = std::make_shared<HostModel>();
        auto shared = std::make_shared<DialogTermPrompter>();
        const SshPromptHandler handler = termauth::promptHandler(termauth::Attempt::Opening, host, shared, {});
        SshPromptRequest request{text, text, {SshPrompt{text, false}}};
        auto answers = std::make_shared<std::optional<QStringList>>();
        detail::storeResult(handler(request), answers);
        TermSecretDialog *content = shown<TermSecretDialog>();
        QVERIFY(content);
        const QList<QLabel *> labels = content->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        bool found = false;
        for (QLabel *label : labels) {
            QCOMPARE(label->textFormat(), Qt::PlainText);
            found = found || label->text() == text;
        }
        QVERIFY(found);
        content->cancelButton()->click();
        QTRY_VERIFY(answers->has_value());

        SshHostKeyInfo key;
        key.address = text;
        key.keyType = text;
        key.fingerprint = text;
        auto trusted = std::make_shared<std::optional<bool>>();
        detail::storeResult(prompter.confirmHostKey(key), trusted);
        HostKeyDialog *keyContent = shown<HostKeyDialog>();
        QVERIFY(keyContent);
        for (QLabel *label : keyContent->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        keyContent->rejectButton()->click();
        QTRY_VERIFY(trusted->has_value());
    }

    // Nobody can answer without a window: nothing is given, the key is refused.
    void withoutAWindow()
    {
        AppContext::setMainWindow(nullptr);
        QCOMPARE(QCoro::waitFor(prompter.askSecret(TermSecretRequest{"t", "l", "h", false})), std::nullopt);
        QVERIFY(!QCoro::waitFor(prompter.confirmHostKey(SshHostKeyInfo{})));
    }
};

QTEST_MAIN(TestTermDialogs)
#include "tst_termdialogs.moc"
