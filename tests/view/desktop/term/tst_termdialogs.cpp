#include "support/TestSupport.h"
#include "core/session/TermAuth.h"
#include "platform/ssh/SshTestUtil.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/WrappedText.h"
#include "view/desktop/term/dialogs/DialogTermPrompter.h"
#include "view/desktop/term/dialogs/HostKeyDialog.h"
#include "view/desktop/term/dialogs/TermSecretDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QScopeGuard>
#include <QTextDocument>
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
        },
                              10000);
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
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fingerprint");
        const QString usual = QStringLiteral("SHA256:abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG");
        QTest::newRow("new, accepted") << false << true << QStringLiteral("10.0.0.7") << usual;
        QTest::newRow("new, refused") << false << false << QStringLiteral("10.0.0.7") << usual;
        QTest::newRow("changed, accepted") << true << true << QStringLiteral("10.0.0.7") << usual;
        QTest::newRow("changed, refused") << true << false << QStringLiteral("10.0.0.7") << usual;
        QTest::newRow("changed, long name")
            << true << false << QStringLiteral("build-runner-eu-central-1a.internal.corp-infrastructure.example") << usual;
        // Far wider than the box and without a place to break: broken anywhere, all shown.
        QTest::newRow("new, unbroken fingerprint") << false << false << QStringLiteral("10.0.0.7")
                                                   << QStringLiteral("SHA256:") + QString(150, u'W');
    }
    void hostKeyDialog()
    {
        QFETCH(bool, changed);
        QFETCH(bool, accept);
        QFETCH(QString, address);
        QFETCH(QString, fingerprint);
        window->resize(1300, 800);
        // The program's own look, so the buttons show the colours the user sees.
        qApp->setStyleSheet(AppContext::theme().styleSheet());
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        SshHostKeyInfo key;
        key.address = address;
        key.port = 2222;
        key.keyType = QStringLiteral("ssh-ed25519");
        key.fingerprint = fingerprint;
        key.status = changed ? SshHostKeyInfo::Status::Changed : SshHostKeyInfo::Status::New;
        if (changed) {
            key.storedKeyType = QStringLiteral("ssh-rsa");
            key.storedFingerprint = QStringLiteral("SHA256:ZYXWVUTSRQPONMLKJIHGFEDCBA9876543210zyxwvut");
        }
        auto answer = std::make_shared<std::optional<bool>>();
        detail::storeResult(prompter.confirmHostKey(key), answer);
        HostKeyDialog *content = shown<HostKeyDialog>();
        QVERIFY(content);
        QVERIFY(content->keyTypeLabel()->text().contains(key.keyType));
        QCOMPARE(content->fingerprintText()->text(), key.fingerprint);
        QVERIFY(content->messageLabel()->text().contains(address + QStringLiteral(":2222")));
        QCOMPARE(content->titleLabel()->text().contains(QStringLiteral("已改变")), changed);
        QCOMPARE(content->messageLabel()->text().contains(QStringLiteral("冒充")), changed);
        // The recorded key is shown beside the new one, to compare.
        QCOMPARE(content->storedFingerprintText() != nullptr, changed);
        if (changed)
            QCOMPARE(content->storedFingerprintText()->text(), key.storedFingerprint);
        // A changed key is not accepted by a reflexive Enter, and accepting looks dangerous.
        QCOMPARE(content->rejectButton()->isDefault(), changed);
        QCOMPARE(content->acceptButton()->isDefault(), !changed);
        QCOMPARE(content->acceptButton()->property("danger").toBool(), changed);
        if (changed) {
            const QColor accept = content->acceptButton()->grab().toImage().pixelColor(4, content->acceptButton()->height() / 2);
            const QColor reject = content->rejectButton()->grab().toImage().pixelColor(4, content->rejectButton()->height() / 2);
            QVERIFY2(accept.red() > accept.blue() + 60 && accept != reject,
                     qPrintable(accept.name() + u' ' + reject.name()));
        }

        // Every text is whole inside the box: nothing cut at its top, bottom or side.
        BlurredDialog *dialog = dialogOf(content);
        QTRY_VERIFY(dialog->findChild<QWidget *>(QStringLiteral("dialogBox"))->geometry().height() > 100);
        const QRect box = dialog->findChild<QWidget *>(QStringLiteral("dialogBox"))->geometry();
        QVERIFY2(dialog->rect().contains(box), qPrintable(QStringLiteral("%1 tall").arg(box.height())));
        for (QLabel *label : content->findChildren<QLabel *>()) {
            const QRect inDialog(label->mapTo(dialog, QPoint(0, 0)), label->size());
            QVERIFY2(box.contains(inDialog), qPrintable(label->text()));
            if (label->wordWrap())
                QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
            else
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
        }
        for (WrappedText *text : content->findChildren<WrappedText *>()) {
            const QRect inDialog(text->mapTo(dialog, QPoint(0, 0)), text->size());
            QVERIFY2(box.contains(inDialog), qPrintable(text->text()));
            QVERIFY2(text->showsAll(), qPrintable(text->text()));
        }
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty() && address.size() > 20)
            QVERIFY(window->grab().save(dir + QStringLiteral("/host-key-changed.png")));
        if (const QString dir = qEnvironmentVariable("TAVRIX_SHOT_DIR"); !dir.isEmpty() && !changed && accept)
            QVERIFY(window->grab().save(dir + QStringLiteral("/host-key-new.png")));

        tapOutside(dialog);
        QVERIFY(content->isVisible());
        (accept ? content->acceptButton() : content->rejectButton())->click();
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(**answer, accept);
    }

    // The dialog hands the keyboard back to the widget that had it when it opened,
    // whichever way it ends.
    void focusGoesBackAfterTheDialog_data()
    {
        QTest::addColumn<int>("ending");
        QTest::newRow("accepted") << 0;
        QTest::newRow("refused") << 1;
        QTest::newRow("escape") << 2;
    }
    void focusGoesBackAfterTheDialog()
    {
        QFETCH(int, ending);
        // A focusable control ahead in the chain, where Qt would move the focus otherwise.
        auto *button = new QPushButton(QStringLiteral("+"), window.get());
        button->setFocusPolicy(Qt::StrongFocus);
        auto *terminal = new QLineEdit(window.get());
        button->show();
        terminal->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        terminal->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), terminal);

        SshHostKeyInfo key;
        key.address = QStringLiteral("127.0.0.1");
        key.keyType = QStringLiteral("ssh-ed25519");
        key.fingerprint = QStringLiteral("SHA256:x");
        auto answer = std::make_shared<std::optional<bool>>();
        detail::storeResult(prompter.confirmHostKey(key), answer);
        HostKeyDialog *content = shown<HostKeyDialog>();
        QVERIFY(content);
        QVERIFY(QApplication::focusWidget() != terminal);
        if (ending == 0)
            QTest::mouseClick(content->acceptButton(), Qt::LeftButton);
        else if (ending == 1)
            QTest::mouseClick(content->rejectButton(), Qt::LeftButton);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(answer->has_value());
        QCOMPARE(QApplication::focusWidget(), terminal);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("ls"));
        QCOMPARE(terminal->text(), QStringLiteral("ls"));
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
        // The fingerprint's selectable text holds the characters, not what markup makes of them.
        QCOMPARE(keyContent->fingerprintText()->text(), text);
        QCOMPARE(keyContent->fingerprintText()->document()->toPlainText(), text);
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
