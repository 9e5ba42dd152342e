#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/http/ReplyEnvelope.h"
#include "core/http/UserApi.h"
#include "core/logic/command/CommandLogic.h"
#include "core/logic/command/CommandServiceLogic.h"
#include "core/logic/command_market/CommandMarketLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/command/AddCommand.h"
#include "view/desktop/term/command/CommandCodeField.h"
#include "view/desktop/term/command/CommandPage.h"
#include "view/desktop/term/command/UseCommand.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// The snippets panel, its editor and its share flow on a real record store, against the
// account-server stand-in.
class TestCommandPage : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    // Made anew for each test, so accounts, handlers and recorded requests do not carry over.
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its parent; this pointer is only for access and must be cleared before
    // the window goes.
    CommandPage *m_page = nullptr;

    static ServiceContainer &container() { return ServiceContainer::instance(); }
    // Uses find(), not ensure(), and init() dereferences the result straight away, so the service
    // has to be in the container once the fixture has started.
    std::shared_ptr<CommandServiceLogic> service() const { return container().find<CommandServiceLogic>(); }
    std::shared_ptr<CommandViewState> viewState() const { return container().ensure<CommandLogic>()->state; }

    // Gives null when the store refuses the record, so callers wrap the call in QVERIFY.
    std::shared_ptr<CommandGroupModel> addFolder(const QString &id, const QString &name)
    {
        auto folder = std::make_shared<CommandGroupModel>();
        folder->id = id;
        folder->name = name;
        folder->createTime = QStringLiteral("2024-01-01 00:00:00");
        if (!QCoro::waitFor(service()->addCommandGroup(folder)).ok())
            return nullptr;
        return folder;
    }
    // Stores a snippet with its placeholders already parsed, and gives null on failure. Group "0"
    // is the root list. No version is set here; a fresh record reads back as version 1.
    std::shared_ptr<CommandModel> addSnippet(const QString &id, const QString &name, const QString &code,
                                             const QString &groupId = QStringLiteral("0"))
    {
        auto command = std::make_shared<CommandModel>();
        command->id = id;
        command->name = name;
        command->code = code;
        command->codeParams = CommandParameter::parse(code);
        command->groupId = groupId;
        command->createTime = QStringLiteral("2024-01-01 00:00:00");
        if (!QCoro::waitFor(service()->addCommand(command)).ok())
            return nullptr;
        return command;
    }
    // Call it after the records are stored: the folder is set and fetched before the page is
    // built. A QVERIFY that fails in here leaves this helper and not the calling test, and m_page
    // may then still be null.
    void showPanel(const QString &groupId = QStringLiteral("0"), const QString &groupName = {})
    {
        viewState()->currentGroupId.set(groupId);
        viewState()->currentGroupName.set(groupName);
        QVERIFY(QCoro::waitFor(service()->fetchCommandByGroupId(groupId)).ok());
        m_page = new CommandPage(m_window.get());
        m_page->setGeometry(900, 0, 300, 700);
        m_page->show();
        // What the first showing queued (the rows, their layout) has run by then.
        QVERIFY(passLoopTurns());
    }
    // Counts rows by isVisibleTo(), which asks whether a row is hidden within the page and does
    // not depend on the window itself being on screen. Rows that exist but are hidden are left
    // out.
    QList<QWidget *> shownRows(const char *name) const
    {
        QList<QWidget *> rows;
        for (QWidget *w : m_page->findChildren<QWidget *>(QLatin1String(name))) {
            if (w->isVisibleTo(m_page))
                rows.append(w);
        }
        return rows;
    }
    // Only a dialog that is really on screen counts, so one that is closed but not yet deleted is
    // passed over. Null when there is none, which tests also use to show that nothing opened.
    QWidget *shownDialog(const char *name) const
    {
        for (QWidget *w : m_window->findChildren<QWidget *>(QLatin1String(name))) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }
    // Passes a null scope on as a null result, so a lookup in a missing dialog does not crash
    // here; the caller still has to expect null.
    template<typename T>
    static T *child(QWidget *scope, const char *name)
    {
        return scope ? scope->findChild<T *>(QLatin1String(name)) : nullptr;
    }
    // Signs in by the real path: the account is made on the server, the login request is sent, and
    // the user read from the reply is stored in the user service. Tests that do not call this run
    // signed out.
    void signIn()
    {
        server().addAccount(QStringLiteral("li"), QStringLiteral("pw"), QStringLiteral("li@127.0.0.1"));
        const auto reply = QCoro::waitFor(UserApi::login({{"name", "li"}, {"pwd", "pw"}}));
        QVERIFY(reply);
        auto user = UserModel::fromJson(ReplyEnvelope::read(*reply).data.toObject());
        QVERIFY(user.ok());
        QVERIFY(QCoro::waitFor(container().find<UserServiceLogic>()->addUser(std::move(user).value())).ok());
    }
    AccountServer &server() { return m_server->accountServer(); }
    // Saves the open editor's form and waits for the dialog to close.
    void saveForm(CommandInfo *form)
    {
        QVERIFY(form);
        // A QPointer turns null when the dialog is deleted, so the wait below can accept either
        // end, deleted or merely hidden, without touching a dead widget.
        QPointer<QWidget> dialog = shownDialog("addCommand");
        QTest::mouseClick(child<QPushButton>(form, "commandSaveButton"), Qt::LeftButton);
        QTRY_VERIFY(!dialog || !dialog->isVisible());
    }
    // Null when no editor is open, and also while the editor shows its folder tab, because the
    // form is destroyed on a tab switch.
    CommandInfo *openForm()
    {
        QWidget *dialog = shownDialog("addCommand");
        return dialog ? dialog->findChild<CommandInfo *>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }

    // The order matters: the server runs before its address is read, and the address is in the
    // environment before the HTTP service is made. The window is the application's main window and
    // is shown, since shownDialog() relies on isVisible(), which is false for children of a hidden
    // window.
    void init()
    {
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        server();
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1200, 800);
        AppContext::setMainWindow(m_window.get());
        m_window->show();
        QVERIFY(QCoro::waitFor(service()->initBox()).ok());
    }

    // Takes things down from the user inwards: the window and its page go while the services they
    // use still exist, and the HTTP service goes before the server it talks to.
    void cleanup()
    {
        m_page = nullptr;
        m_window.reset();
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
    }

    // The row counts follow from what the test stores: folder A holds two snippets and the root at
    // most one. Inside A that gives no folder rows and two snippet rows, and the root snippet must
    // not be among them.
    void listsWhatTheFolderHolds_data()
    {
        QTest::addColumn<bool>("folders");
        QTest::addColumn<bool>("rootSnippet");
        QTest::addColumn<bool>("insideA");
        QTest::addColumn<int>("folderRows");
        QTest::addColumn<int>("snippetRows");
        QTest::addColumn<bool>("empty");
        QTest::newRow("nothing stored") << false << false << false << 0 << 0 << true;
        QTest::newRow("folders only") << true << false << false << 2 << 0 << false;
        QTest::newRow("root with folders and a snippet") << true << true << false << 2 << 1 << false;
        QTest::newRow("inside a folder") << true << true << true << 0 << 2 << false;
    }

    void listsWhatTheFolderHolds()
    {
        QFETCH(bool, folders);
        QFETCH(bool, rootSnippet);
        QFETCH(bool, insideA);
        QFETCH(int, folderRows);
        QFETCH(int, snippetRows);
        QFETCH(bool, empty);
        if (folders) {
            QVERIFY(addFolder(QStringLiteral("a"), QStringLiteral("文件夹A")));
            QVERIFY(addFolder(QStringLiteral("b"), QStringLiteral("B")));
            QVERIFY(addSnippet(QStringLiteral("s1"), QStringLiteral("one"), QStringLiteral("ls"), QStringLiteral("a")));
            QVERIFY(addSnippet(QStringLiteral("s2"), QStringLiteral("two"), QStringLiteral("pwd"), QStringLiteral("a")));
        }
        if (rootSnippet)
            QVERIFY(addSnippet(QStringLiteral("r1"), QStringLiteral("root"), QStringLiteral("df")));
        // Opens at the root in every case; the row "inside a folder" gets there by a click, so
        // that the navigation is tested too.
        showPanel();
        if (insideA) {
            const QList<QWidget *> rows = shownRows("commandFolderRow");
            QCOMPARE(rows.size(), 2);
            // Relies on folder A being listed before B.
            QTest::mouseClick(rows.first(), Qt::LeftButton);
            QTRY_COMPARE(viewState()->currentGroupId.value(), QStringLiteral("a"));
            // The id changes before the fetched rows need to be there, so the rows are awaited on
            // their own; the direct comparisons below then see the settled list.
            QTRY_COMPARE(shownRows("commandSnippetRow").size(), snippetRows);
        }
        QCOMPARE(shownRows("commandFolderRow").size(), folderRows);
        QCOMPARE(shownRows("commandSnippetRow").size(), snippetRows);
        QCOMPARE(child<QWidget>(m_page, "commandEmptyView")->isVisibleTo(m_page), empty);
        QCOMPARE(child<QWidget>(m_page, "commandBackRow")->isVisibleTo(m_page), insideA);
        if (insideA) {
            QCOMPARE(child<QWidget>(m_page, "commandBackRow")->findChild<QLabel *>("commandRowTitle")->toolTip(),
                     QStringLiteral("文件夹A"));
            // The back row returns to the root and its list.
            QTest::mouseClick(child<QWidget>(m_page, "commandBackRow"), Qt::LeftButton);
            // Back at the root both folders and the one root snippet are listed again. These are
            // the counts of the "inside a folder" case, the only one that gets here.
            QTRY_COMPARE(shownRows("commandFolderRow").size(), 2);
            QTRY_COMPARE(shownRows("commandSnippetRow").size(), 1);
            QCOMPARE(viewState()->currentGroupName.value(), QString());
        }
    }

    // Deleting a folder does not send the panel back to the root: the current id stays "a", the
    // back row stays, and the list becomes empty. The folder holds no snippets, as a filled one
    // would be refused.
    void deletingTheShownFolderKeepsThePanelInIt()
    {
        QVERIFY(addFolder(QStringLiteral("a"), QStringLiteral("gone")));
        showPanel(QStringLiteral("a"), QStringLiteral("gone"));
        QVERIFY(child<QWidget>(m_page, "commandBackRow")->isVisibleTo(m_page));
        // A folder tab without a parent that is never shown; it is needed only to call the
        // deletion.
        CommandGroup tab;
        tab._delete(QStringLiteral("a"));
        QTRY_VERIFY(service()->state->commandGroups.isEmpty());
        QCOMPARE(viewState()->currentGroupId.value(), QStringLiteral("a"));
        QVERIFY(child<QWidget>(m_page, "commandBackRow")->isVisibleTo(m_page));
        QTRY_VERIFY(child<QWidget>(m_page, "commandEmptyView")->isVisibleTo(m_page));
        QVERIFY(shownRows("commandSnippetRow").isEmpty());
    }

    void aRowShowsTheCommandsFirstLine()
    {
        QVERIFY(addSnippet(QStringLiteral("m"), QStringLiteral("两行"), QStringLiteral("cd /tmp\r\nls -la")));
        showPanel();
        const QList<QWidget *> rows = shownRows("commandSnippetRow");
        QCOMPARE(rows.size(), 1);
        auto *subtitle = rows.first()->findChild<QLabel *>(QStringLiteral("commandRowSubtitle"));
        QVERIFY(subtitle);
        // Plain text keeps a command that contains markup readable as it was typed.
        QCOMPARE(subtitle->textFormat(), Qt::PlainText);
        // A label shortened to fit the row passes as well, as long as it begins with the first
        // line.
        QVERIFY(subtitle->text() == QStringLiteral("cd /tmp") || subtitle->text().startsWith(QStringLiteral("cd")));
        QVERIFY(!subtitle->text().contains(QStringLiteral("ls")));
    }

    // The right button opens the menu without sending, and the next left click must send as usual.
    // The panel remembers a right press in a flag, so the test checks that the left click clears
    // it again.
    void rightPressThenLeftClickSends()
    {
        QVERIFY(addSnippet(QStringLiteral("s"), QStringLiteral("查看"), QStringLiteral("ls {[$目录]}")));
        showPanel();
        QWidget *row = shownRows("commandSnippetRow").value(0);
        QVERIFY(row);
        QSignalSpy menus(m_page, &CommandPage::menuOpened);
        QTest::mousePress(row, Qt::RightButton, {}, QPoint(30, 20));
        QVERIFY(m_page->isRightClick());
        QTest::mouseRelease(row, Qt::RightButton, {}, QPoint(30, 20));
        QCOMPARE(menus.size(), 1);
        // The remembered position is in window coordinates, while the press was given in the row's
        // own, hence the mapping.
        QCOMPARE(*m_page->tapPosition(), row->mapTo(row->window(), QPoint(30, 20)));
        auto *menu = m_window->findChild<QMenu *>(QStringLiteral("commandItemMenu"));
        QVERIFY(menu);
        QVERIFY(menu->isVisible());
        QStringList entries;
        for (QAction *a : menu->actions())
            entries.append(a->text());
        // Both the entries and their order are fixed.
        QCOMPARE(entries, (QStringList{"编辑", "删除", "分享命令市场"}));
        menu->close();
        QVERIFY(!shownDialog("useCommand"));

        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(30, 20));
        QVERIFY(!m_page->isRightClick());
        // Still the one menu from before: the left click opened no second one.
        QCOMPARE(menus.size(), 1);
        QWidget *dialog = shownDialog("useCommand");
        QVERIFY(dialog);
        QCOMPARE(viewState()->usingCommand.value()->id, QStringLiteral("s"));
        // One field per placeholder, and this code has one.
        QCOMPARE(dialog->findChildren<QLineEdit *>(QStringLiteral("useCommandParam")).size(), 1);
    }

    // Saves a new snippet into folder B while the panel shows folder A. The store must get the
    // snippet with its parsed placeholders, and the panel must go on listing A instead of
    // following the save.
    void saveStoresParamsAndKeepsThePanelsFolder()
    {
        QVERIFY(addFolder(QStringLiteral("a"), QStringLiteral("A")));
        QVERIFY(addFolder(QStringLiteral("b"), QStringLiteral("B")));
        QVERIFY(addSnippet(QStringLiteral("in-a"), QStringLiteral("in a"), QStringLiteral("ls"), QStringLiteral("a")));
        showPanel(QStringLiteral("a"), QStringLiteral("A"));
        QTest::mouseClick(child<QToolButton>(m_page, "createCommandButton"), Qt::LeftButton);
        CommandInfo *form = openForm();
        QVERIFY(form);
        // A new snippet starts with the sample command, in the root.
        QCOMPARE(form->codeField()->text(), QStringLiteral("ps -rf | grep {[$进程名称]}"));
        QCOMPARE(form->groupChoice()->currentData().toString(), QStringLiteral("0"));
        QCOMPARE(form->params().size(), 1);
        form->nameField()->setText(QStringLiteral("复制"));
        form->codeField()->setText(QStringLiteral("cp {[$从]} {[$到]}"));
        // The form parses the code as the text changes, without waiting for a save.
        QCOMPARE(form->params().size(), 2);
        const int b = form->groupChoice()->findData(QStringLiteral("b"));
        // findData() gives -1 for a missing folder; the check also rules out the first entry.
        QVERIFY(b > 0);
        form->groupChoice()->setCurrentIndex(b);
        // QComboBox emits activated() only when the user picks an entry, not for
        // setCurrentIndex(), so the signal is sent by hand to stand for that pick.
        Q_EMIT form->groupChoice()->activated(b);
        saveForm(form);

        const auto inB = service()->listCommandByGroupId(QStringLiteral("b"));
        QCOMPARE(inB.size(), 1);
        QCOMPARE(inB.first()->name, QStringLiteral("复制"));
        QVERIFY(inB.first()->codeParams);
        QCOMPARE(inB.first()->codeParams->size(), 2);
        QCOMPARE(inB.first()->codeParams->at(1).content, QStringLiteral("{[$到]}"));
        // Positions count characters from zero in "cp {[$从]} {[$到]}": the first placeholder takes
        // 3 to 8, the blank is 9, so the second starts at 10.
        QCOMPARE(inB.first()->codeParams->at(1).start, 10);
        // The panel still lists folder A.
        QCOMPARE(service()->state->commands.size(), 1);
        QCOMPARE(service()->state->commands.at(0)->id, QStringLiteral("in-a"));
        QTRY_COMPARE(shownRows("commandSnippetRow").size(), 1);
    }

    // A fresh record has version 1, so one save must give 2. A save that raised the version in two
    // places would show as 3.
    void editRaisesTheVersionOnce()
    {
        const auto stored = addSnippet(QStringLiteral("e"), QStringLiteral("old"), QStringLiteral("uptime"));
        QVERIFY(stored);
        showPanel();
        // The editor takes the snippet to edit from the view state, so this has to be set before
        // open().
        viewState()->editingCommand.set(service()->getCommandById(QStringLiteral("e")));
        viewState()->addSelectedTab.set(0);
        AddCommand::open();
        CommandInfo *form = openForm();
        QVERIFY(form);
        QCOMPARE(form->nameField()->text(), QStringLiteral("old"));
        form->nameField()->setText(QStringLiteral("new"));
        saveForm(form);
        const auto listed = service()->listCommandByGroupId(QStringLiteral("0"));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first()->name, QStringLiteral("new"));
        QCOMPARE(listed.first()->version, 2);
    }

    // The two rows mark the limit of the check: an empty name is refused, while three blanks are
    // stored exactly as typed, without trimming.
    void nameChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("saved");
        QTest::newRow("empty is refused") << QString() << false;
        QTest::newRow("blanks pass") << QStringLiteral("   ") << true;
    }

    void nameChecks()
    {
        QFETCH(QString, name);
        QFETCH(bool, saved);
        showPanel();
        m_page->openCreate();
        CommandInfo *form = openForm();
        QVERIFY(form);
        form->nameField()->setText(name);
        QTest::mouseClick(child<QPushButton>(form, "commandSaveButton"), Qt::LeftButton);
        if (saved) {
            QTRY_COMPARE(service()->listCommandByGroupId(QStringLiteral("0")).size(), 1);
            QCOMPARE(service()->listCommandByGroupId(QStringLiteral("0")).first()->name, name);
            QTRY_VERIFY(!shownDialog("addCommand"));
        } else {
            // A refusal shows the message in the form, keeps the dialog open and stores nothing.
            auto *error = child<QLabel>(form, "commandNameError");
            QTRY_VERIFY(error->isVisible());
            QCOMPARE(error->text(), QStringLiteral("请输入命令名称"));
            QVERIFY(shownDialog("addCommand"));
            QVERIFY(service()->listCommandByGroupId(QStringLiteral("0")).isEmpty());
        }
    }

    // Leaving the form's tab destroys the form, and coming back builds a new one from the stored
    // snippet, so typed text is lost. The editor is given the very object held here, so the last
    // check also shows that typing does not write into the record before a save.
    void switchingTabsDiscardsTheForm()
    {
        const auto stored = addSnippet(QStringLiteral("k"), QStringLiteral("kept"), QStringLiteral("w"));
        showPanel();
        viewState()->editingCommand.set(stored);
        AddCommand::open();
        // Watched, not compared by address: the new form may be made where the old one was.
        QPointer<CommandInfo> form = openForm();
        QVERIFY(form);
        form->nameField()->setText(QStringLiteral("typed"));
        QWidget *dialog = shownDialog("addCommand");
        QTest::mouseClick(child<QPushButton>(dialog, "addCommandMenuGroups"), Qt::LeftButton);
        QCOMPARE(viewState()->addSelectedTab.value(), 1);
        QTRY_VERIFY(dialog->findChild<CommandGroup *>() && dialog->findChild<CommandGroup *>()->isVisible());
        QTest::mouseClick(child<QPushButton>(dialog, "addCommandMenuCommand"), Qt::LeftButton);
        // Both halves are needed: the old form has to be gone and a new one present, or the next
        // line could read the old one's text.
        QTRY_VERIFY(!form && openForm());
        QCOMPARE(openForm()->nameField()->text(), QStringLiteral("kept"));
        QCOMPARE(stored->name, QStringLiteral("kept"));
    }

    // Follows one folder through its life: added, renamed twice, refused deletion while it holds a
    // snippet, and deleted once it is empty.
    void folderTab()
    {
        showPanel();
        CommandGroup tab;
        // Adding, then two renames: versions 1, 2, 3.
        tab._showCommandGroupDialog(nullptr);
        QWidget *dialog = shownDialog("commandGroupDialog");
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>()->text(), QStringLiteral("添加分组"));
        child<QLineEdit>(dialog, "commandGroupNameField")->setText(QStringLiteral("运维"));
        QTest::mouseClick(child<QPushButton>(dialog, "commandGroupSaveButton"), Qt::LeftButton);
        QTRY_COMPARE(service()->state->commandGroups.size(), 1);
        const auto folder = service()->state->commandGroups.at(0);
        QCOMPARE(folder->version, 1);
        for (const QString &name : {QStringLiteral("运维2"), QStringLiteral("运维3")}) {
            // The previous dialog has to be gone first, otherwise the lookup by name could return
            // it instead of the new one.
            QTRY_VERIFY(!shownDialog("commandGroupDialog"));
            // The folder is read from the list again, so that the dialog gets the record as it
            // stands after the last rename.
            tab._showCommandGroupDialog(service()->state->commandGroups.at(0));
            dialog = shownDialog("commandGroupDialog");
            QVERIFY(dialog);
            QCOMPARE(child<QLineEdit>(dialog, "commandGroupNameField")->text(),
                     service()->state->commandGroups.at(0)->name);
            child<QLineEdit>(dialog, "commandGroupNameField")->setText(name);
            QTest::mouseClick(child<QPushButton>(dialog, "commandGroupSaveButton"), Qt::LeftButton);
            QTRY_COMPARE(service()->getCommandGroupById(folder->id)->name, name);
        }
        // One for adding and one for each of the two renames.
        QTRY_COMPARE(service()->getCommandGroupById(folder->id)->version, 3);
        // After a rename the add dialog starts empty.
        QTRY_VERIFY(!shownDialog("commandGroupDialog"));
        tab._showCommandGroupDialog(nullptr);
        QCOMPARE(child<QLineEdit>(shownDialog("commandGroupDialog"), "commandGroupNameField")->text(), QString());
        BlurredDialog::closeFor(shownDialog("commandGroupDialog"));

        // A folder with snippets is refused; once empty it goes at once.
        QVERIFY(addSnippet(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("id"), folder->id));
        // The refusal is expected as soon as the call returns, so it is looked up without waiting.
        tab._delete(folder->id);
        QWidget *refusal = shownDialog("commandGroupRefusal");
        QVERIFY(refusal);
        QCOMPARE(child<QLabel>(refusal, "commandGroupRefusalText")->text(), QStringLiteral("分组下存在命令，无法直接删除"));
        QVERIFY(refusal->findChild<QLabel *>()->text() == QStringLiteral("删除失败"));
        QCOMPARE(service()->state->commandGroups.size(), 1);
        QTest::mouseClick(child<QPushButton>(refusal, "commandGroupRefusalOk"), Qt::LeftButton);
        QTRY_VERIFY(!shownDialog("commandGroupRefusal"));
        // Deletes through the service itself; the panel's own deletion would ask for a sign-in
        // first.
        QVERIFY(QCoro::waitFor(service()->deleteCommand(QStringLiteral("x"))).ok());
        tab._delete(folder->id);
        QTRY_VERIFY(service()->state->commandGroups.isEmpty());
        QVERIFY(!shownDialog("commandGroupRefusal"));
    }

    // Signed out, the panel must stop a deletion before anything happens: one toast, no request
    // and the record still stored.
    void deleteNeedsASignIn()
    {
        QVERIFY(addSnippet(QStringLiteral("d1"), QStringLiteral("del"), QStringLiteral("ls")));
        showPanel();
        // The panel's first opening asks for the market's first page and its categories;
        // the count starts once both have arrived.
        QTRY_VERIFY_WITH_TIMEOUT(!m_server->requestsTo("GET", QStringLiteral("/command-class/list")).isEmpty()
                                     && !m_server->requestsTo("GET", QStringLiteral("/command/page")).isEmpty(),
                                 30000);
        // Run before the requests are cleared, so that one left over from the panel's opening is
        // not counted against the deletion.
        QVERIFY(m_server->passMarker());
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        m_server->clearRequests();
        m_page->deleteCommand(service()->getCommandById(QStringLiteral("d1")));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("删除失败"));
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("请先登录，再进行删除命令操作"));
        // An empty list proves little right after the call, since a request could still be on its
        // way; the marker goes through first.
        QVERIFY(m_server->passMarker());
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(service()->listCommandByGroupId(QStringLiteral("0")).size(), 1);
    }

    void deleteSignedInTellsTheMarketAfterwards()
    {
        signIn();
        QVERIFY(addFolder(QStringLiteral("f"), QStringLiteral("F")));
        QVERIFY(addSnippet(QStringLiteral("d1"), QStringLiteral("del"), QStringLiteral("ls"), QStringLiteral("f")));
        QVERIFY(addSnippet(QStringLiteral("d2"), QStringLiteral("stay"), QStringLiteral("ls"), QStringLiteral("f")));
        showPanel(QStringLiteral("f"), QStringLiteral("F"));
        m_server->clearRequests();
        // Starts as true so that the check below fails if the server is never told.
        bool storedWhenTold = true;
        // Looks into the store at the moment the request arrives. With both snippets still there
        // the value is true; with one left it becomes false, which proves that the record was
        // deleted before the market was told.
        connect(m_server.get(), &HttpStandIn::requestReceived, this, [&] {
            if (m_server->requests().last().target.startsWith("/command/unUse/"))
                storedWhenTold = !service()->listCommandByGroupId(QStringLiteral("f")).isEmpty()
                              && service()->listCommandByGroupId(QStringLiteral("f")).size() == 2;
        });
        m_page->deleteCommand(service()->getCommandById(QStringLiteral("d1")));
        QTRY_COMPARE(m_server->requestsTo("POST", QStringLiteral("/command/unUse/d1")).size(), 1);
        QVERIFY(!storedWhenTold);
        QCOMPARE(service()->listCommandByGroupId(QStringLiteral("f")).size(), 1);
        // The folder was fetched again: the list holds that folder's snippets only.
        QCOMPARE(service()->state->commands.size(), 1);
        QCOMPARE(service()->state->commands.at(0)->id, QStringLiteral("d2"));
        // The rows follow the list later than the service state does, hence the wait.
        QTRY_COMPARE(shownRows("commandSnippetRow").size(), 1);
    }

    // Signed out, sharing ends with a toast and a null dialog. The last check looks only at posts
    // to the share address, so the requests the panel makes on opening do not disturb it.
    void shareSignedOutSendsNothing()
    {
        const auto snippet = addSnippet(QStringLiteral("s"), QStringLiteral("看"), QStringLiteral("df -h"));
        showPanel();
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        m_server->clearRequests();
        QVERIFY(!m_page->_shareConfirmDialog(snippet));
        QCOMPARE(toasts.size(), 1);
        QCOMPARE(toasts.first().at(0).toString(), QStringLiteral("分享失败"));
        QCOMPARE(toasts.first().at(1).toString(), QStringLiteral("你还未登录，请登录之后分享命令"));
        QVERIFY(!shownDialog("commandShareConfirmDialog"));
        QVERIFY(m_server->passMarker());
        QVERIFY(m_server->requestsTo("POST", QStringLiteral("/command")).isEmpty());
    }

    // Takes one snippet through the whole share flow: confirmation, category choice, a send
    // without a choice, a dropped connection, a success and a repeat the server refuses. The steps
    // build on each other, as the repeat is refused only because the success came before it.
    void shareFlow()
    {
        signIn();
        const auto snippet = addSnippet(QStringLiteral("local-1"), QStringLiteral("磁盘"), QStringLiteral("df -h"));
        showPanel();
        // Found, not created: opening the panel is expected to have put the market logic into the
        // container.
        const auto market = container().find<CommandMarketLogic>();
        QVERIFY(market);
        QTRY_VERIFY(!market->state->categories.isEmpty());
        // The market's first load has to be over, or its page request could be counted later as
        // the reload that follows a share.
        QTRY_VERIFY(!market->state->loading.value() && !market->hasWaitingLoad());
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);

        BlurredDialog *confirm = m_page->_shareConfirmDialog(snippet);
        QVERIFY(confirm);
        QCOMPARE(confirm->boxColor(), QColor(20, 23, 24));
        QWidget *confirmContent = shownDialog("commandShareConfirmDialog");
        QVERIFY(confirmContent);
        QTest::mouseClick(child<QPushButton>(confirmContent, "commandShareConfirm"), Qt::LeftButton);
        QTRY_VERIFY(!shownDialog("commandShareConfirmDialog"));
        QWidget *dialog = shownDialog("commandClassDialog");
        QVERIFY(dialog);
        auto *choice = child<QComboBox>(dialog, "commandClassChoice");
        QStringList offered;
        for (int i = 0; i < choice->count(); ++i) {
            offered.append(choice->itemText(i));
            // Every category offered must have an id above 1.
            QVERIFY(choice->itemData(i).toLongLong() > 1);
        }
        QCOMPARE(offered, (QStringList{"系统管理", "网络", "文件操作"}));
        // Nothing is chosen beforehand, which is what makes the empty choice below possible.
        QCOMPARE(choice->currentIndex(), -1);

        // Nothing chosen: the toast, nothing sent, the dialog stays.
        m_server->clearRequests();
        auto *ok = child<QPushButton>(dialog, "commandShareConfirm");
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(toasts.last().at(0).toString(), QStringLiteral("输入不能为空"));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("请选择命令分类"));
        QVERIFY(dialog->isVisible());

        // No reply at all: the dialog stays, the user is told.
        choice->setCurrentIndex(1);
        // The server now drops the connection instead of answering, so the client gets no reply to
        // read a message from.
        m_server->setHandler([](const HttpRequestSeen &) { return HttpCannedReply::dropped(); });
        // Earlier steps have left toasts behind, so the wait is for the count to grow, not for a
        // first toast.
        const int before = int(toasts.size());
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY(toasts.size() > before);
        QCOMPARE(toasts.last().at(0).toString(), QStringLiteral("分享失败"));
        QVERIFY(dialog->isVisible());
        // An empty handler takes the dropping one out again, so the next click gets a normal
        // answer.
        m_server->setHandler({});

        // Success: the body in its order, the dialog closes, the market page is loaded again.
        m_server->clearRequests();
        // The choice made before the dropped send is still in place, so the user can simply try
        // again.
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_VERIFY2(!shownDialog("commandClassDialog"), qPrintable(toasts.last().at(1).toString()));
        const auto shares = m_server->requestsTo("POST", QStringLiteral("/command"));
        QCOMPARE(shares.size(), 1);
        // Compared byte for byte, so the order of the fields counts as well. Entry 1 of the list
        // is sent as class id 3, not as its index, and the local id goes along as syncCommandId.
        QCOMPARE(shares.first().body,
                 QByteArray(R"({"title":"磁盘","content":"df -h","share":1,"classId":3,"syncCommandId":"local-1"})"));
        QCOMPARE(toasts.last().at(0).toString(), QStringLiteral("分享成功"));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("恭喜你已经成功分享到命令市场"));
        // Requests were cleared just before the click, so this single page request is the reload
        // after the share.
        QTRY_COMPARE(m_server->requestsTo("GET", QStringLiteral("/command/page")).size(), 1);

        // The same snippet again: the server refuses, the dialog stays with its message.
        m_page->_showCommandClassDialog(snippet);
        dialog = shownDialog("commandClassDialog");
        QVERIFY(dialog);
        // A different category from the first time: the refusal depends on the snippet, not on
        // where it is filed.
        child<QComboBox>(dialog, "commandClassChoice")->setCurrentIndex(0);
        const int sent = int(toasts.size());
        QTest::mouseClick(child<QPushButton>(dialog, "commandShareConfirm"), Qt::LeftButton);
        QTRY_VERIFY(toasts.size() > sent);
        QCOMPARE(toasts.last().at(0).toString(), QStringLiteral("分享失败"));
        QCOMPARE(toasts.last().at(1).toString(), QStringLiteral("该命令已分享"));
        QVERIFY(dialog->isVisible());

        // The local record is as it was.
        const auto stored = service()->listCommandByGroupId(QStringLiteral("0"));
        QCOMPARE(stored.size(), 1);
        // The request carried share 1, but the local record keeps 0 and its first version, so
        // sharing does not count as an edit.
        QCOMPARE(stored.first()->share, 0);
        QCOMPARE(stored.first()->version, 1);
    }
};

QTEST_MAIN(TestCommandPage)
#include "tst_commandpage.moc"
