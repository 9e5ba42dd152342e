/*
 * Drives the host dialog through its real widgets and checks two things: how the keyboard focus
 * travels, and which private keys may be stored as certificates. Each test gets a new window and
 * newly opened boxes from init(), and cleanup() takes them down again. A test opens the dialog,
 * finds its parts by object name, acts on them, and then compares both the text on screen and the
 * records in the service state. Stored results are awaited with the QTRY macros, while a refusal
 * is checked after some turns of the event loop, so that a late save would be noticed.
 */
#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/group/GroupServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/hosts/HostDialogs.h"
#include "view/desktop/hosts/add/AddPage.h"
#include "view/desktop/hosts/add/CertificateContent.h"
#include "support/TestKeys.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace tavrix;
using namespace tavrix::test;

// QTest runs every slot on this one object, so the members live through the whole run. What a test
// may change is made anew in init(); m_keys is not, and serves all the tests.
class TestHostDialog : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Owns the page and, through the parent chain, the dialogs that topDialog() searches for.
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window once the layout takes it. The pointer is stale between cleanup() and the
    // next init(), so use it inside a test only.
    QLineEdit *m_pageField = nullptr;
    TestKeys m_keys;

    // Asks the container at every call rather than keeping the pointer in a member, so that no
    // test goes on with a service from the fixture of the test before.
    std::shared_ptr<CertificateServiceLogic> certificates()
    {
        return ServiceContainer::instance().ensure<CertificateServiceLogic>();
    }

    static QString focusName()
    {
        QWidget *focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("<none>");
    }

    // The name of the control that has the focus after each of `presses` presses.
    QStringList stopsAfter(int presses, Qt::Key key)
    {
        QStringList stops;
        for (int i = 0; i < presses; ++i) {
            QWidget *focus = QApplication::focusWidget();
            // Without a focus there is no widget to send the key to. The list then comes out
            // shorter than `presses`, and the comparison in the caller fails with the stops
            // reached so far.
            if (!focus)
                break;
            // The focus widget is looked up again in each round because the press before moved it.
            // Backtab goes out with Shift held, as a keyboard sends it.
            QTest::keyClick(focus, key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            stops << focusName();
        }
        return stops;
    }

    // Searches from the last child back, so of several dialogs the one latest in child order wins.
    // Hidden ones are skipped, as a closed dialog can still exist until it is deleted.
    BlurredDialog *topDialog()
    {
        const auto dialogs = m_window->findChildren<BlurredDialog *>();
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }

    // Null for a null dialog, for a name not found and for a widget of another type than T. The
    // name must equal the objectName exactly.
    template<typename T>
    static T *part(QWidget *dialog, const char *name)
    {
        return dialog ? dialog->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }

    // The dialog must be open already: find() is used here, and its result is dereferenced at
    // once. The tab is changed first and its content looked up afterwards.
    CertificateContent *certificateTab(HostDialogLayer *dialog)
    {
        ServiceContainer::instance().find<AddLogic>()->changeTab(AddLogic::CertificatesTab);
        return dialog->findChild<CertificateContent *>();
    }

    // Pastes the key into a new certificate dialog and presses "添加".
    BlurredDialog *addCertificate(CertificateContent *tab, const QString &name, const QString &key,
                                  const QString &phrase = QString())
    {
        // The dialog has to be visible when this call returns, because topDialog() looks once and
        // does not wait.
        tab->showAddCertificateDialog();
        BlurredDialog *dialog = topDialog();
        if (!dialog)
            return nullptr;
        part<QLineEdit>(dialog, "certificateNameField")->setText(name);
        part<QPlainTextEdit>(dialog, "privateKeyField")->setPlainText(key);
        part<QLineEdit>(dialog, "passPhraseField")->setText(phrase);
        part<QPushButton>(dialog, "certificateConfirmButton")->click();
        // After an accepted key this dialog may close and be deleted later on, so callers that go
        // on using it hold it in a QPointer.
        return dialog;
    }

    // An empty result means that the key could not be made. The reason goes to the log here, and
    // the caller skips its test instead of failing it.
    QString key(TestKeys::Kind kind)
    {
        const QString text = m_keys.text(kind);
        if (text.isEmpty())
            qWarning("%s", qPrintable(m_keys.errorString()));
        return text;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    void init()
    {
        QVERIFY(m_fixture.start());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        // A page beneath the dialog with a field of its own, which Tab must never reach.
        auto *layout = new QVBoxLayout(m_window.get());
        m_pageField = new QLineEdit;
        m_pageField->setObjectName(QStringLiteral("pageField"));
        layout->addWidget(m_pageField);
        layout->addStretch();
        m_window->show();
        // Keyboard focus needs an active window: QApplication::focusWidget() is null without one,
        // and the focus tests would have nothing to compare. Hence the wait before setFocus().
        QApplication::setActiveWindow(m_window.get());
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        // The page starts with the focus, so a dialog that does not take it over is caught.
        m_pageField->setFocus();
        // openHostDialog() is given no parent, and the tests look for dialogs under m_window, so
        // this must be set before a dialog is opened.
        AppContext::setMainWindow(m_window.get());
        TVX_OK(ServiceContainer::instance().ensure<HostServiceLogic>()->initBox());
        TVX_OK(ServiceContainer::instance().ensure<GroupServiceLogic>()->initBox());
        TVX_OK(certificates()->initBox());
    }

    void cleanup()
    {
        // The window goes first: dialogs still open are destroyed while the services they work
        // with are still there.
        m_window.reset();
        m_fixture.stop();
    }

    void theNameFieldHasTheFocusAtOpening()
    {
        // Proves that the focus is outside the dialog at the start; otherwise the comparison after
        // opening would say nothing about a move.
        QTRY_COMPARE(focusName(), QStringLiteral("pageField"));
        HostDialogLayer *dialog = openHostDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(focusName(), QStringLiteral("nameField"));
        // Typing goes into the name at once.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("web"));
        QCOMPARE(part<QLineEdit>(dialog, "nameField")->text(), QStringLiteral("web"));
        QVERIFY(m_pageField->text().isEmpty());
    }

    // Each row lists the stops of one full round that starts at the name and ends there again: 3 +
    // 3 + 9 = 15 presses for password and certificate, 14 for keyboard-interactive, which has no
    // field after the user name. menuEntry2 is not among the stops, so a halt there fails the
    // test.
    void tabGoesThroughTheFieldsInReadingOrder_data()
    {
        QTest::addColumn<int>("authType");
        QTest::addColumn<QStringList>("stops");
        const QStringList head{"orderField", "addressField", "portField"};
        const QStringList tail{"remarkField", "saveButton", "saveConnectButton", "menuEntry0", "menuEntry1",
                               "menuEntry3", "menuEntry4", "groupCombo", "nameField"};
        // The chips of 验证方式 are one stop, the chosen one.
        QTest::newRow("password") << 0 << head + QStringList{"authChip0", "usernameField", "passwordField"} + tail;
        QTest::newRow("certificate") << 1 << head + QStringList{"authChip1", "usernameField", "certificateCombo"} + tail;
        QTest::newRow("keyboard-interactive") << 2 << head + QStringList{"authChip2", "usernameField"} + tail;
    }

    void tabGoesThroughTheFieldsInReadingOrder()
    {
        QFETCH(int, authType);
        QFETCH(QStringList, stops);
        HostDialogLayer *dialog = openHostDialog();
        QVERIFY(dialog);
        // The way of logging in is set in the state, not by clicking a chip, so the focus stays on
        // the name and the round starts there.
        ServiceContainer::instance().find<AddLogic>()->state->authType.set(authType);
        QTRY_COMPARE(focusName(), QStringLiteral("nameField"));

        // Tab round the dialog and back to the name, never to the page beneath.
        QCOMPARE(stopsAfter(int(stops.size()), Qt::Key_Tab), stops);
        // 登录用户 within the first eight presses from the name.
        QVERIFY(stops.indexOf(QStringLiteral("usernameField")) < 8);
        // Shift+Tab goes the same way back.
        QStringList back = stops;
        std::reverse(back.begin(), back.end());
        back.removeFirst();
        back << QStringLiteral("nameField");
        QCOMPARE(stopsAfter(int(back.size()), Qt::Key_Backtab), back);
        QVERIFY(!m_pageField->hasFocus());
    }

    // On the chips the arrow keys choose the way of logging in, and Tab goes on from the
    // chosen one.
    void theArrowKeysChooseAmongTheChips()
    {
        HostDialogLayer *dialog = openHostDialog();
        QVERIFY(dialog);
        auto state = ServiceContainer::instance().find<AddLogic>()->state;
        QCOMPARE(state->authType.value(), 0);
        QTRY_COMPARE(focusName(), QStringLiteral("nameField"));
        QCOMPARE(stopsAfter(4, Qt::Key_Tab), QStringList({"orderField", "addressField", "portField", "authChip0"}));
        // One press must move the focus and change authType together, from chip 0 to chip 1; both
        // are checked without waiting.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(focusName(), QStringLiteral("authChip1"));
        QCOMPARE(state->authType.value(), 1);
        QVERIFY(part<QWidget>(dialog, "certificateCombo")->isVisible());
        // With authType at 1 the stop after the user name is the certificate box. The two steps
        // back must then end on authChip1, not on the chip that was chosen at first.
        QCOMPARE(stopsAfter(2, Qt::Key_Tab), QStringList({"usernameField", "certificateCombo"}));
        QCOMPARE(stopsAfter(2, Qt::Key_Backtab), QStringList({"usernameField", "authChip1"}));
    }

    void aKeyPastedOnOneLineIsRefusedInTheDialog()
    {
        const QString pem = key(TestKeys::Kind::Ed25519Plain);
        if (pem.isEmpty())
            QSKIP("no ssh-keygen to make the key with");
        HostDialogLayer *dialog = openHostDialog();
        CertificateContent *tab = certificateTab(dialog);
        QVERIFY(tab);
        // Each line break becomes one space, so the length and all other characters stay as they
        // were and only the line structure is lost.
        const QString oneLine = QString(pem).replace(QLatin1Char('\n'), QLatin1Char(' '));
        QPointer<BlurredDialog> box = addCertificate(tab, QStringLiteral("部署密钥"), oneLine);
        QVERIFY(box);
        auto *problem = part<QLabel>(box, "privateKeyProblem");
        QVERIFY(problem);
        QTRY_VERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QStringLiteral("私钥的换行丢失了：请按密钥文件的原样粘贴，保留每一行的换行"));
        // The button must be usable again after a refusal, since the second try below is made in
        // the same dialog.
        QVERIFY(part<QPushButton>(box, "certificateConfirmButton")->isEnabled());
        // A save that slipped through could land a little later. These turns give it time before
        // the list is found empty.
        QVERIFY(passLoopTurns());
        QVERIFY(box && box->isVisible());
        QVERIFY(certificates()->state->certificates.isEmpty());
        // The refused text stays in the field unchanged, so the user can correct it.
        QCOMPARE(part<QPlainTextEdit>(box, "privateKeyField")->toPlainText(), oneLine);

        // The key as it was in its file is taken, and the reason goes.
        part<QPlainTextEdit>(box, "privateKeyField")->setPlainText(pem);
        part<QPushButton>(box, "certificateConfirmButton")->click();
        QTRY_COMPARE(certificates()->state->certificates.size(), 1);
        // Closing may hide the dialog or delete it; the QPointer turns null in the second case,
        // and both count as closed.
        QTRY_VERIFY(!box || !box->isVisible());
        QCOMPARE(certificates()->state->certificates.at(0)->privateKey, pem);
    }

    // The text "\n  \n" is not empty but holds white space alone, so a mere isEmpty() on the
    // field's text would let it through.
    void anEmptyKeyIsRefused()
    {
        HostDialogLayer *dialog = openHostDialog();
        CertificateContent *tab = certificateTab(dialog);
        QVERIFY(tab);
        QPointer<BlurredDialog> box = addCertificate(tab, QStringLiteral("空"), QStringLiteral("\n  \n"));
        QVERIFY(box);
        auto *problem = part<QLabel>(box, "privateKeyProblem");
        QTRY_VERIFY(problem->isVisible());
        QCOMPARE(problem->text(), QStringLiteral("请粘贴私钥内容"));
        QVERIFY(passLoopTurns());
        QVERIFY(box && box->isVisible());
        QVERIFY(certificates()->state->certificates.isEmpty());
    }

    void anEncryptedKeyNeedsItsPhraseAndAnEditIsCheckedToo()
    {
        const QString pem = key(TestKeys::Kind::Ed25519Encrypted);
        if (pem.isEmpty())
            QSKIP("no ssh-keygen to make the key with");
        HostDialogLayer *dialog = openHostDialog();
        CertificateContent *tab = certificateTab(dialog);
        QVERIFY(tab);
        QPointer<BlurredDialog> box = addCertificate(tab, QStringLiteral("加密"), pem, QStringLiteral("wrong"));
        auto *problem = part<QLabel>(box, "privateKeyProblem");
        QTRY_COMPARE(problem->text(), QStringLiteral("私钥密码不正确"));
        QVERIFY(problem->isVisible());
        QVERIFY(certificates()->state->certificates.isEmpty());
        // The phrase alone is changed; the key stays in the field from the refused try.
        part<QLineEdit>(box, "passPhraseField")->setText(TestKeys::passPhrase());
        part<QPushButton>(box, "certificateConfirmButton")->click();
        QTRY_COMPARE(certificates()->state->certificates.size(), 1);
        QTRY_VERIFY(!box || !box->isVisible());

        // An edit that loses the line breaks is refused as well and changes nothing.
        const auto stored = certificates()->state->certificates.at(0);
        tab->showEditCertificateDialog(stored);
        QPointer<BlurredDialog> edit = topDialog();
        // Makes sure that topDialog() found the edit dialog and not the add dialog, which may not
        // be deleted yet.
        QVERIFY(edit && edit != box);
        // Here the line breaks are removed outright, where the test above put spaces in their
        // place. Both must lead to the same message.
        part<QPlainTextEdit>(edit, "privateKeyField")->setPlainText(QString(pem).remove(QLatin1Char('\n')));
        part<QPushButton>(edit, "certificateConfirmButton")->click();
        QTRY_VERIFY(part<QLabel>(edit, "privateKeyProblem")->isVisible());
        QCOMPARE(part<QLabel>(edit, "privateKeyProblem")->text(),
                 QStringLiteral("私钥的换行丢失了：请按密钥文件的原样粘贴，保留每一行的换行"));
        QCOMPARE(certificates()->state->certificates.at(0)->privateKey, pem);
        QCOMPARE(certificates()->state->certificates.at(0)->version, stored->version);
    }

    void theListShowsTheStoredKeyTextsLength()
    {
        const QString pem = key(TestKeys::Kind::RsaPkcs1Plain);
        const QString other = key(TestKeys::Kind::Ed25519Plain);
        if (pem.isEmpty() || other.isEmpty())
            QSKIP("no ssh-keygen to make the keys with");
        HostDialogLayer *dialog = openHostDialog();
        CertificateContent *tab = certificateTab(dialog);
        QVERIFY(tab);
        // As pasted, with blank lines after it: stored as it is, and counted so.
        const QString pasted = pem + QStringLiteral("\n\n");
        addCertificate(tab, QStringLiteral("rsa"), pasted);
        QTRY_COMPARE(certificates()->state->certificates.size(), 1);
        addCertificate(tab, QStringLiteral("ed25519"), other);
        QTRY_COMPARE(certificates()->state->certificates.size(), 2);
        QStringList storedKeys;
        for (const auto &stored : certificates()->state->certificates.value())
            storedKeys << stored->privateKey;
        // The two line breaks added after the key must survive storing, so the count shown for it
        // is pem.size() + 2.
        QVERIFY(storedKeys.contains(pasted));
        QTRY_COMPARE(tab->findChildren<QLabel *>(QStringLiteral("certificateLength")).size(), 2);
        QStringList shown;
        for (QLabel *label : tab->findChildren<QLabel *>(QStringLiteral("certificateLength")))
            shown << label->text();
        QStringList expected;
        for (const auto &stored : certificates()->state->certificates.value())
            expected << QStringLiteral("证书长度: %1").arg(stored->privateKey.size());
        // Both lists are sorted because the order of the labels among the children need not be
        // that of the records.
        shown.sort();
        expected.sort();
        QCOMPARE(shown, expected);
        // Ties the expected texts to the lengths of the pasted keys; without this, a key altered
        // on storing could still match its own label.
        QVERIFY(expected.contains(QStringLiteral("证书长度: %1").arg(pasted.size())));
        QVERIFY(expected.contains(QStringLiteral("证书长度: %1").arg(other.size())));
        QVERIFY(!shown.contains(QStringLiteral("证书长度: 0")));
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(TestHostDialog)
#include "tst_hostdialog.moc"
