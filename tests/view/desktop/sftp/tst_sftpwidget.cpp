#include "view/desktop/term/TermTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/sftp/FileItem.h"
#include "support/ChineseTexts.h"
#include "support/TestClock.h"
#include "view/desktop/sftp/SftpFileList.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/TermWidget.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "support/TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>

#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;

namespace {

void giveToAccount(const QString &path)
{
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    QVERIFY(account);
    QVERIFY(::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid) == 0);
}

QStringList rowNames(const SftpWidget &widget)
{
    QStringList names;
    for (int i = 0; i < widget.listModel()->rowCount(); ++i)
        names.append(widget.listModel()->itemAt(i)->name);
    return names;
}

QStringList menuTexts(const QMenu *menu)
{
    QStringList texts;
    for (const QAction *action : menu->actions())
        texts.append(action->text());
    return texts;
}

QAction *menuAction(const QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

template<typename T>
T *inDialog(QWidget *content, const QString &name)
{
    return content ? content->findChild<T *>(name) : nullptr;
}

// The buttons of a dialog in the order they are laid out (the order they were made).
// The English words a dialog shows (none in a Chinese screen), after checking it shows any.
QStringList englishOf(QWidget *content)
{
    const QStringList words = content ? wordsOf(content) : QStringList();
    return words.isEmpty() ? QStringList{QStringLiteral("<no words>")} : englishIn(words);
}

QStringList buttonTexts(QWidget *content)
{
    QStringList texts;
    if (content)
        for (QPushButton *button : content->findChildren<QPushButton *>())
            texts.append(button->text());
    return texts;
}

} // namespace

// The SFTP panel against a real sshd, logged in as an ordinary account; the server's SFTP
// program logs every request, so the tests can count what the panel asked for.
class TestSftpWidget : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    std::shared_ptr<TermModel> model;
    std::unique_ptr<SftpWidget> widget;
    // The program's clock: refreshes count as far apart as the test moves it.
    std::optional<TestClock> clock;
    QStringList printed;
    QString dir; // this test's own folder on the server (a local folder: the server is here)

    // The panel on a tab of the peer, with a clock the test moves.
    void openPanel()
    {
        model = fixture.open(fixture.addHost(peer));
        QVERIFY(model && model->sftpClient());
        // Once the tab has read its folder the panel follows it there; wait for that first.
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->resize(350, 600);
        widget->show();
        connect(widget->state(), &_SftpWidgetState::printed, this, [this](const QString &line) { printed.append(line); });
    }

    // Goes to the folder (as the path field's Enter does) and waits for its listing.
    void listFolder(const QString &path, int rows = -1)
    {
        clock->advanceUs(1000000);
        widget->state()->submitPath(path);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);
        if (rows >= 0)
            QCOMPARE(widget->listModel()->rowCount(), rows);
    }

    std::shared_ptr<FileItem> row(const QString &name) const
    {
        for (const auto &item : model->sftpFiles)
            if (item->name == name)
                return item;
        return nullptr;
    }

    int requests(const QString &kind, const QString &path) const
    {
        return int(peer.sftpLogText().count(kind + QStringLiteral(" \"") + path + u'"'));
    }

    void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        giveToAccount(path);
    }

    void makeFolder(const QString &path)
    {
        QVERIFY(QDir().mkpath(path));
        giveToAccount(path);
    }

    QWidget *confirm(QWidget *content)
    {
        auto *button = inDialog<QPushButton>(content, QStringLiteral("confirmButton"));
        if (!button)
            return nullptr;
        button->click();
        return content;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        peer.logSftpRequests();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    }

    void init()
    {
        QVERIFY(fixture.start());
        printed.clear();
        clock.emplace();
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        QDir(dir).removeRecursively();
        makeFolder(dir);
    }

    void cleanup()
    {
        widget.reset();
        model.reset();
        fixture.stop();
        clock.reset();
    }

    // A folder holding nothing lists the server's "." and "..": ".." as the way up, neither
    // with a date.
    void onlyDotEntries()
    {
        openPanel();
        listFolder(dir, 2);
        QCOMPARE(rowNames(*widget), (QStringList{".", ".."}));
        const FileItem &dot = *widget->listModel()->itemAt(0);
        const FileItem &up = *widget->listModel()->itemAt(1);
        QCOMPARE(SftpRowDelegate::detailText(up), QStringLiteral("返回上一级"));
        QVERIFY(SftpRowDelegate::detailText(dot).startsWith(QStringLiteral("文件大小: ")));
        QVERIFY(SftpRowDelegate::dateText(dot).isEmpty());
        QVERIFY(SftpRowDelegate::dateText(up).isEmpty());
        QCOMPARE(dot.type, QStringLiteral("folder"));

        // ".." climbs one folder; at "/" it lists "/" again.
        clock->advanceUs(1000000);
        widget->state()->_navigateToFolder(QStringLiteral(".."), 0);
        QCOMPARE(widget->pathField()->text(), peer.scratchDir());
        listFolder(QStringLiteral("/"));
        const int before = requests(QStringLiteral("opendir"), QStringLiteral("/"));
        clock->advanceUs(1000000);
        widget->state()->_navigateToFolder(QStringLiteral(".."), 0);
        QCOMPARE(widget->pathField()->text(), QStringLiteral("/"));
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("opendir"), QStringLiteral("/")), before + 1, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("etc")), SshTimeoutMs);
    }

    // Rows come sorted and typed, sizes and dates from the server's attributes.
    void listingIsSortedAndTyped()
    {
        for (const char *folder : {"etc", ".git"})
            makeFolder(dir + u'/' + QLatin1String(folder));
        for (const char *file : {"b", "B", ".bashrc", "a.txt"})
            touch(dir + u'/' + QLatin1String(file));
        openPanel();
        listFolder(dir);
        QCOMPARE(rowNames(*widget), (QStringList{".", "..", ".git", "etc", "B", "a.txt", "b", ".bashrc"}));
        QCOMPARE(row(QStringLiteral("a.txt"))->type, QStringLiteral("text"));
        QCOMPARE(row(QStringLiteral("a.txt"))->size, qint64(1));
        QCOMPARE(row(QStringLiteral("a.txt"))->modified.date(), QDate::currentDate());
        QCOMPARE(SftpRowDelegate::dateText(*row(QStringLiteral("a.txt"))),
                 QStringLiteral("最后修改: ") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    }

    // Repeats of the same folder closer than 300 ms are dropped; 300.001 ms is enough.
    void refreshRule()
    {
        openPanel();
        listFolder(dir);
        const int first = requests(QStringLiteral("opendir"), dir);
        clock->advanceUs(1000000);
        widget->state()->_refreshFiles();
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("opendir"), dir), first + 1, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);

        clock->advanceUs(300000);
        widget->state()->_refreshFiles();
        QCOMPARE(printed.last(), QStringLiteral("刷新操作过于频繁，已忽略"));
        QVERIFY(!model->sftpFiles.isEmpty()); // a dropped refresh leaves the listing
        // The dropped call is not the new mark: 300.001 ms after the one that ran, it runs.
        clock->advanceUs(1);
        printed.clear();
        widget->state()->_refreshFiles();
        QVERIFY(!printed.contains(QStringLiteral("刷新操作过于频繁，已忽略")));
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("opendir"), dir), first + 2, SshTimeoutMs);

        // Right after a refresh, going to another folder still lists that folder, so the
        // rows never belong to a folder other than the one in the field.
        clock->advanceUs(1);
        makeFolder(dir + QStringLiteral("/sub"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);
        widget->state()->_navigateToFolder(QStringLiteral("sub"), 0);
        QCOMPARE(widget->pathField()->text(), dir + QStringLiteral("/sub"));
        QTRY_COMPARE_WITH_TIMEOUT(requests(QStringLiteral("opendir"), dir + QStringLiteral("/sub")), 1, SshTimeoutMs);
    }

    // The path field: Enter lists what was typed, "\" read as "/". Text typed without
    // Enter is not yet the panel's folder.
    void pathField()
    {
        openPanel();
        widget->pathField()->setText(QStringLiteral("/etc"));
        // Still the folder the panel started in.
        QCOMPARE(widget->state()->pathText(), SshdPeer::homeDir());
        widget->pathField()->setText(QStringLiteral("/var/log"));
        QTest::keyClick(widget->pathField(), Qt::Key_Return);
        QCOMPARE(model->sftpPathController.value(), QStringLiteral("/var/log"));
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("apt")) || row(QStringLiteral("..")), SshTimeoutMs);
        clock->advanceUs(1000000);
        widget->pathField()->setText(QStringLiteral("C:\\temp"));
        QTest::keyClick(widget->pathField(), Qt::Key_Return);
        QCOMPARE(widget->pathField()->text(), QStringLiteral("C:/temp"));
        QTRY_VERIFY_WITH_TIMEOUT(printed.contains(QRegularExpression(QStringLiteral("^Failed to load files: .*"))),
                                 SshTimeoutMs);
        QVERIFY(model->sftpFiles.isEmpty());
        QCOMPARE(widget->pathField()->text(), QStringLiteral("C:/temp"));
    }

    // Create, rename and delete change the server; a folder holding a file is refused.
    void createRenameDelete()
    {
        touch(dir + QStringLiteral("/file1"));
        makeFolder(dir + QStringLiteral("/full"));
        touch(dir + QStringLiteral("/full/inside"));
        openPanel();
        listFolder(dir);
        auto *state = widget->state();

        const int mkdirsBefore = int(peer.sftpLogText().count(QStringLiteral("mkdir ")));
        QWidget *dialog = state->_createFolder();
        QVERIFY(dialog);
        QVERIFY(confirm(dialog)); // an empty name only closes the dialog
        QTRY_VERIFY(!dialog->isVisible());

        clock->advanceUs(1000000);
        dialog = state->_createFolder();
        QCOMPARE(buttonTexts(dialog), (QStringList{QStringLiteral("返回"), QStringLiteral("创建")}));
        QCOMPARE(englishOf(dialog), QStringList());
        inDialog<QLineEdit>(dialog, QStringLiteral("sftpNameField"))->setText(QStringLiteral("made"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + QStringLiteral("/made")).isDir(), SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("made")), SshTimeoutMs);
        QCOMPARE(int(peer.sftpLogText().count(QStringLiteral("mkdir "))), mkdirsBefore + 1);

        clock->advanceUs(1000000);
        dialog = state->_rename(QStringLiteral("file1"));
        // The rename box speaks the screen's language, as the create box does.
        QCOMPARE(buttonTexts(dialog), (QStringList{QStringLiteral("返回"), QStringLiteral("重命名")}));
        QCOMPARE(englishOf(dialog), QStringList());
        auto *field = inDialog<QLineEdit>(dialog, QStringLiteral("sftpNameField"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(field->placeholderText(), QStringLiteral("file1"));
        confirm(dialog); // OK with an empty field does nothing
        QVERIFY(QFile::exists(dir + QStringLiteral("/file1")));
        field->setText(QStringLiteral("file2"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/file2")), SshTimeoutMs);
        QVERIFY(!QFile::exists(dir + QStringLiteral("/file1")));
        QTRY_VERIFY_WITH_TIMEOUT(row(QStringLiteral("file2")), SshTimeoutMs);

        clock->advanceUs(1000000);
        dialog = state->removes(QStringLiteral("file2"), false);
        QCOMPARE(inDialog<QLabel>(dialog, QStringLiteral("sftpDialogTitle"))->text(), QStringLiteral("删除文件"));
        QCOMPARE(englishOf(dialog), QStringList());
        QCOMPARE(inDialog<QLabel>(dialog, QStringLiteral("sftpDeleteQuestion"))->text(),
                 QStringLiteral("是否确定删除文件:") + dir + QStringLiteral("/file2"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + QStringLiteral("/file2")), SshTimeoutMs);

        clock->advanceUs(1000000);
        dialog = state->removes(QStringLiteral("made"), true);
        QCOMPARE(inDialog<QLabel>(dialog, QStringLiteral("sftpDialogTitle"))->text(), QStringLiteral("删除文件夹"));
        QCOMPARE(englishOf(dialog), QStringList());
        QCOMPARE(inDialog<QLabel>(dialog, QStringLiteral("sftpDeleteQuestion"))->text(),
                 QStringLiteral("是否确定删除目录:") + dir + QStringLiteral("/made"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(dir + QStringLiteral("/made")), SshTimeoutMs);

        // A folder with one file: the warning, nothing removed, the dialog still open.
        QList<QStringList> toasts;
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [&](const QString &title, const QString &text) { toasts.append({title, text}); });
        clock->advanceUs(1000000);
        QPointer<QWidget> refused = state->removes(QStringLiteral("full"), true);
        confirm(refused);
        QTRY_COMPARE_WITH_TIMEOUT(toasts.size(), 1, SshTimeoutMs);
        QCOMPARE(toasts.first(), (QStringList{"删除失败", "该目录下存在文件，无法直接删除"}));
        QVERIFY(passLoopTurns());
        QVERIFY(QFile::exists(dir + QStringLiteral("/full/inside")));
        QVERIFY(refused && refused->isVisible());
    }

    // A dialog changes the entry it named when it opened, even when the panel has moved
    // to another folder meanwhile (the terminal's "cd" can move it while the dialog is up).
    void dialogKeepsItsFolder()
    {
        makeFolder(dir + QStringLiteral("/one"));
        makeFolder(dir + QStringLiteral("/two"));
        touch(dir + QStringLiteral("/one/same"));
        touch(dir + QStringLiteral("/two/same"));
        openPanel();
        listFolder(dir + QStringLiteral("/one"));
        QWidget *dialog = widget->state()->removes(QStringLiteral("same"), false);
        listFolder(dir + QStringLiteral("/two"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + QStringLiteral("/one/same")), SshTimeoutMs);
        QVERIFY(QFile::exists(dir + QStringLiteral("/two/same")));
    }

    // Names with "\" are names: each operation reaches that entry and no other.
    void backslashNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("rename");
        QTest::newRow("delete a\\b") << QStringLiteral("a\\b") << false;
        QTest::newRow("rename a\\b") << QStringLiteral("a\\b") << true;
        QTest::newRow("delete \\x") << QStringLiteral("\\x") << false;
        QTest::newRow("rename \\x") << QStringLiteral("\\x") << true;
    }
    void backslashNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, rename);
        makeFolder(dir + QStringLiteral("/a"));
        touch(dir + QStringLiteral("/a/b"));
        touch(dir + QStringLiteral("/a\\b"));
        touch(dir + QStringLiteral("/\\x"));
        const QString absoluteTwin = QStringLiteral("/x");
        openPanel();
        listFolder(dir);
        QVERIFY(row(name));

        QWidget *dialog = rename ? widget->state()->_rename(name) : widget->state()->removes(name, false);
        if (rename)
            inDialog<QLineEdit>(dialog, QStringLiteral("sftpNameField"))->setText(QStringLiteral("renamed"));
        confirm(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(dir + u'/' + name), SshTimeoutMs);
        QCOMPARE(QFile::exists(dir + QStringLiteral("/renamed")), rename);
        QVERIFY(QFile::exists(dir + QStringLiteral("/a/b")));
        QVERIFY(QFileInfo(dir + QStringLiteral("/a")).isDir());
        const QString other = name == QLatin1String("a\\b") ? QStringLiteral("\\x") : QStringLiteral("a\\b");
        QVERIFY(QFile::exists(dir + u'/' + other));
        QVERIFY(!QFile::exists(absoluteTwin));
    }

    // "复制文件路径" gives the entry's path with its name as it is, and on the blank area
    // the folder.
    void copyPath()
    {
        touch(dir + QStringLiteral("/a\\b"));
        openPanel();
        listFolder(dir);
        widget->state()->menuPosition = QPoint(10, 10);
        QMenu *menu = widget->state()->_handleClickPopUp(row(QStringLiteral("a\\b")));
        menuAction(menu, QStringLiteral("复制文件路径"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), dir + QStringLiteral("/a\\b"));
        menu->close();
        menu = widget->state()->_handleDefaultClickPopup();
        menuAction(menu, QStringLiteral("复制文件路径"))->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), dir);
        menu->close();
    }

    // Pointer clicks: secondary on a row opens its menu only, secondary below the rows the
    // blank-area menu, primary none (and on a folder row it opens the folder).
    void menusByPointer()
    {
        makeFolder(dir + QStringLiteral("/sub"));
        touch(dir + QStringLiteral("/f.txt"));
        openPanel();
        listFolder(dir, 4);
        QList<QPointer<QMenu>> opened;
        connect(widget->state(), &_SftpWidgetState::menuOpened, this, [&](QMenu *menu) { opened.append(menu); });
        QWidget *viewport = widget->listView()->viewport();
        auto rowCentre = [&](int r) { return widget->listView()->visualRect(widget->listModel()->index(r)).center(); };
        const QStringList folderMenu{"进入", "新建文件夹", "重命名", "下载", "在当前目录上传", "复制文件路径", "删除"};
        const QStringList fileMenu{"打开/编辑(使用系统默认)", "使用内部编辑", "新建文件夹", "重命名", "下载",
                                   "在当前目录上传", "复制文件路径", "删除"};

        QTest::mouseClick(viewport, Qt::RightButton, {}, rowCentre(2)); // sub
        QTRY_COMPARE(opened.size(), 1);
        // Past the row menu's 100 ms guard, and the list opened no second menu meanwhile.
        QTRY_VERIFY(!widget->state()->itemMenuActive);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened.first()->objectName(), QStringLiteral("sftpItemMenu"));
        QCOMPARE(menuTexts(opened.first()), folderMenu);
        opened.first()->close();

        QTest::mouseClick(viewport, Qt::RightButton, {}, rowCentre(3)); // f.txt
        QTRY_COMPARE(opened.size(), 2);
        QCOMPARE(menuTexts(opened.last()), fileMenu);
        opened.last()->close();
        QTRY_VERIFY(!widget->state()->itemMenuActive);

        QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(20, viewport->height() - 5));
        QTRY_COMPARE(opened.size(), 3);
        QCOMPARE(opened.last()->objectName(), QStringLiteral("sftpBlankMenu"));
        QCOMPARE(menuTexts(opened.last()), (QStringList{"新建文件夹", "在当前目录上传", "复制文件路径"}));
        opened.last()->close();
        QTRY_VERIFY(!widget->state()->itemMenuActive);

        // A primary click opens no menu; on a file it only prints, on a folder it opens it.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(3));
        QTRY_VERIFY(printed.contains(QStringLiteral("Opening file: f.txt")));
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(20, viewport->height() - 5));
        clock->advanceUs(1000000);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, rowCentre(2));
        QTRY_COMPARE(widget->pathField()->text(), dir + QStringLiteral("/sub"));
        QVERIFY(passLoopTurns());
        QCOMPARE(opened.size(), 3);
    }

    // A folder the account cannot read: one request, the failure printed, and no further
    // request while the panel sits idle and is redrawn.
    void unreadableFolder()
    {
        const QString locked = dir + QStringLiteral("/locked");
        makeFolder(locked);
        QVERIFY(QFile::setPermissions(locked, {}));
        openPanel();
        clock->advanceUs(1000000);
        widget->state()->submitPath(locked);
        QTRY_VERIFY_WITH_TIMEOUT(printed.contains(QRegularExpression(QStringLiteral("^Failed to load files: .*"))),
                                 SshTimeoutMs);
        QCOMPARE(requests(QStringLiteral("opendir"), locked), 1);
        QVERIFY(model->sftpFiles.isEmpty());
        // A listing asked again on a timer is what this catches: real time passes here.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 5000) {
            widget->update();
            widget->listView()->viewport()->repaint();
            QTest::qWait(100);
        }
        QCOMPARE(requests(QStringLiteral("opendir"), locked), 1);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // A "cd" the terminal follows while the login folder is still being read stays: the
    // later "pwd" answer does not take the panel back to the login folder.
    void aCdWhileTheLoginFolderIsReadStays()
    {
        openPanel();
        QCoro::Task<void> reading = model->getDefaultPath();
        model->currentPath.set(QStringLiteral("/var/log"));
        QCoro::waitFor(std::move(reading));
        QCOMPARE(model->loginFolder(), SshdPeer::homeDir());
        QCOMPARE(model->currentPath.value(), QStringLiteral("/var/log"));
    }

    // "cd" in the live terminal moves the panel while "sftp_auto_follow" is on.
    void followsTheTerminal()
    {
        openPanel();
        TerminalView view(fixture.window);
        view.resize(900, 400);
        view.setTerminal(model->terminal(), model->terminalController());
        TermWidget::attach(&view, model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        auto cd = [&](const QString &path, const QString &leadsTo = {}) {
            const QString line = QStringLiteral("cd ") + path;
            // The same command typed again: wait for this one's echo, not the last one's.
            const qsizetype typedBefore = terminalLines(*model).join(u'\n').count(line);
            view.setFocus();
            QTest::keyClicks(&view, line);
            QTRY_VERIFY_WITH_TIMEOUT(terminalLines(*model).join(u'\n').count(line) > typedBefore, SshTimeoutMs);
            QTest::keyClick(&view, Qt::Key_Return);
            QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), leadsTo.isEmpty() ? path : leadsTo, SshTimeoutMs);
        };
        clock->advanceUs(1000000);
        cd(QStringLiteral("/var/log"));
        QCOMPARE(widget->pathField()->text(), QStringLiteral("/var/log"));
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);

        // "cd ~" where the terminal already is still brings back a panel that went elsewhere.
        listFolder(dir);
        const QString home = SshdPeer::homeDir();
        clock->advanceUs(1000000);
        cd(QStringLiteral("~"), home);
        QTRY_COMPARE_WITH_TIMEOUT(widget->pathField()->text(), home, SshTimeoutMs);
        listFolder(dir);
        clock->advanceUs(1000000);
        cd(QStringLiteral("~"), home);
        QTRY_COMPARE_WITH_TIMEOUT(widget->pathField()->text(), home, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);

        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), false));
        clock->advanceUs(1000000);
        cd(QStringLiteral("/tmp"));
        // What the new folder queued has run by then: the panel stayed where it was.
        QVERIFY(passLoopTurns());
        QCOMPARE(widget->pathField()->text(), home);
        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), true));
    }

    // A tab's panel opens in the folder the shell started in (what "pwd" gave), not at "/";
    // with following off, in that folder too. Shown again, it stays where the user left it.
    void startsWhereTheShellStarted_data()
    {
        QTest::addColumn<bool>("follow");
        QTest::newRow("following the terminal") << true;
        QTest::newRow("not following") << false;
    }
    void startsWhereTheShellStarted()
    {
        QFETCH(bool, follow);
        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), follow));
        const int rootListings = requests(QStringLiteral("opendir"), QStringLiteral("/"));
        openPanel();
        const QString home = SshdPeer::homeDir();
        QCOMPARE(model->currentPath.value(), home);
        QCOMPARE(widget->pathField()->text(), home);
        QTRY_VERIFY_WITH_TIMEOUT(requests(QStringLiteral("opendir"), home) >= 1, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);
        QCOMPARE(requests(QStringLiteral("opendir"), QStringLiteral("/")), rootListings);

        listFolder(dir);
        widget.reset();
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        QCOMPARE(widget->pathField()->text(), dir);
        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), true));
    }

    // A panel shown before the tab has read its folder goes there once it is known.
    void startsInTheShellFolderOnceKnown_data() { startsWhereTheShellStarted_data(); }
    void startsInTheShellFolderOnceKnown()
    {
        QFETCH(bool, follow);
        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), follow));
        model = fixture.open(fixture.addHost(peer));
        QVERIFY(model);
        QVERIFY(model->loginFolder().isEmpty());
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->resize(350, 600);
        widget->show();
        const QString home = SshdPeer::homeDir();
        QTRY_COMPARE_WITH_TIMEOUT(widget->pathField()->text(), home, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(requests(QStringLiteral("opendir"), home) >= 1, SshTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(!model->sftpFiles.isEmpty(), SshTimeoutMs);

        // Once there, it stays where it is sent.
        listFolder(dir);
        widget.reset();
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        QCOMPARE(widget->pathField()->text(), dir);
        TVX_OK(fixture.configs->updateConfig(QStringLiteral("sftp_auto_follow"), true));
    }

    // One panel, handed the main row's current tab: each tab keeps its own folder and rows.
    void tabsKeepTheirFolders()
    {
        makeFolder(dir + QStringLiteral("/one"));
        makeFolder(dir + QStringLiteral("/two"));
        touch(dir + QStringLiteral("/one/in-one"));
        touch(dir + QStringLiteral("/two/in-two"));
        const auto host = fixture.addHost(peer);
        const auto first = fixture.open(host);
        const auto second = fixture.open(host);
        QVERIFY(first && second);
        QTRY_COMPARE_WITH_TIMEOUT(first->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(second->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        auto &state = *fixture.term->state;
        // The page's side panel on view 1 is the SFTP panel of the main row's current tab.
        state.rightPanelIndex.set(1);
        state.rightPanelWidth.set(TermState::RightPanelOpenWidth);
        std::unique_ptr<TermPage> page(new TermPage(fixture.window));
        page->setGeometry(fixture.window->rect());
        page->show();
        QPointer<SftpWidget> panel = qobject_cast<SftpWidget *>(page->rightPanelContent());
        QVERIFY(panel);
        QCOMPARE(panel->termModel(), state.currentTerm());

        auto show = [&](const std::shared_ptr<TermModel> &tab, const QString &folder, const QString &inside) {
            state.currentKey.set(tab->tabKey);
            QCOMPARE(panel->termModel(), tab);
            clock->advanceUs(1000000);
            panel->state()->submitPath(folder);
            QTRY_VERIFY_WITH_TIMEOUT(rowNames(*panel).contains(inside), SshTimeoutMs);
        };
        show(first, dir + QStringLiteral("/one"), QStringLiteral("in-one"));
        show(second, dir + QStringLiteral("/two"), QStringLiteral("in-two"));
        state.currentKey.set(first->tabKey);
        QCOMPARE(panel->pathField()->text(), dir + QStringLiteral("/one"));
        QVERIFY(rowNames(*panel).contains(QStringLiteral("in-one")));
        state.currentKey.set(second->tabKey);
        QCOMPARE(panel->pathField()->text(), dir + QStringLiteral("/two"));
        QVERIFY(rowNames(*panel).contains(QStringLiteral("in-two")));
        // Another view drops the panel.
        state.rightPanelIndex.set(0);
        QTRY_VERIFY(!panel);
    }
};

QTEST_MAIN(TestSftpWidget)
#include "tst_sftpwidget.moc"
