#include "view/desktop/term/TermTestFixture.h"
#include "ScriptedSftpQuestions.h"
#include "core/common/util/Toast.h"
#include "core/sftp/FileItem.h"
#include "core/sftp/FileManager.h"
#include "core/sftp/SftpFileRules.h"
#include "core/sftp/WatchFiles.h"
#include "platform/codec/WireText.h"
#include "support/TestSupport.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/TermWidget.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavrix;
using namespace tavrix::test;
namespace WireText = tavrix::codec::WireText;

namespace {

const QString GbkHost = QStringLiteral("gbk (compatible with GB-2312)");
// "测试.txt" in GBK.
const QByteArray GbkName("\xb2\xe2\xca\xd4.txt");
// "乗亅.txt" in GBK: its second bytes are "\" and "|".
const QByteArray GbkTrailName("\x81\x5c\x81\x7c.txt");
// Valid neither in UTF-8 nor in GBK.
const QByteArray NeitherName("x\xff.bin");

// The server's side is this machine's file system: names are made and read as bytes,
// never through a text that could change them.
QByteArray rawPath(const QString &folder, const QByteArray &name)
{
    return QFile::encodeName(folder) + '/' + name;
}

bool giveToAccount(const QByteArray &path)
{
    const passwd *account = ::getpwnam(SshdPeer::user().toUtf8().constData());
    return account && ::lchown(path.constData(), account->pw_uid, account->pw_gid) == 0;
}

bool writeRaw(const QByteArray &path, const QByteArray &bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written && giveToAccount(path);
}

bool mkdirRaw(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0755) == 0 && giveToAccount(path);
}

QByteArray readRaw(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return QByteArray("<missing>");
    QByteArray bytes;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
        bytes.append(chunk, got);
    ::close(fd);
    return bytes;
}

// The names in a folder as bytes, sorted.
QList<QByteArray> namesIn(const QByteArray &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = ::opendir(folder.constData())) {
        while (const dirent *entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QList<QByteArray> sortedNames(QList<QByteArray> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

QStringList localTree(const QString &root)
{
    QStringList lines;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        lines.append(QDir(root).relativeFilePath(path) + QStringLiteral(" = ")
                     + (QFileInfo(path).isDir() ? QStringLiteral("folder")
                                                : (file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll())
                                                                                  : QStringLiteral("?"))));
    }
    lines.sort();
    return lines;
}

} // namespace

// A host whose file names are in its legacy encoding (GBK): the panel lists each name
// decoded as the host's terminal reads it, and every request about it, from the listing to
// the download, rename, delete, folder download and edit, carries the server's bytes.
class TestSftpHostEncoding : public QObject {
    Q_OBJECT

    SshdPeer peer;
    TermTestFixture fixture;
    std::shared_ptr<TermModel> model;
    std::unique_ptr<SftpWidget> widget;
    std::unique_ptr<QTemporaryDir> local;
    std::unique_ptr<QTemporaryDir> cache;
    QString dir;
    QString downloads;
    QStringList toasts;
    std::shared_ptr<ScriptedSftpQuestions> questions;

    ObservableList<std::shared_ptr<FileManager>> &tasks() { return fixture.term->state->fileManagers; }
    std::shared_ptr<FileManager> lastTask() { return tasks().isEmpty() ? nullptr : tasks().at(tasks().size() - 1); }

    void openPanel(const QString &encoding = GbkHost)
    {
        model = fixture.open(fixture.addHost(peer, encoding));
        QVERIFY(model && model->sftpClient());
        // Once the tab has read its folder the panel starts there; wait for that first.
        QTRY_COMPARE_WITH_TIMEOUT(model->loginFolder(), SshdPeer::homeDir(), SshTimeoutMs);
        widget = std::make_unique<SftpWidget>(model, fixture.window);
        widget->state()->openDefault = [](const QString &) -> Result<void> { return {}; };
        QTRY_VERIFY_WITH_TIMEOUT(!widget->state()->downloadPath.isEmpty(), SshTimeoutMs);
        widget->state()->downloadPath = downloads;
        widget->state()->lastRefreshTime.reset();
        widget->state()->submitPath(dir);
    }

    // The listed entry whose name is these bytes, once the listing shows it.
    std::shared_ptr<FileItem> listed(const QByteArray &bytes)
    {
        std::shared_ptr<FileItem> found;
        const auto find = [&] {
            for (const std::shared_ptr<FileItem> &item : model->sftpFiles.value())
                if (WireText::toBytes(item->name) == bytes)
                    found = item;
            return bool(found);
        };
        [&] { QTRY_VERIFY_WITH_TIMEOUT(find(), SshTimeoutMs); }();
        return found;
    }

    // The text the panel's list shows for the entry.
    QString rowText(const std::shared_ptr<FileItem> &item)
    {
        auto *list = widget->findChild<QListView *>(QStringLiteral("sftpList"));
        if (!list)
            return QStringLiteral("<no list>");
        const int row = int(model->sftpFiles.value().indexOf(item));
        return list->model()->data(list->model()->index(row, 0), Qt::DisplayRole).toString();
    }

    void waitForStatus(const std::shared_ptr<FileManager> &task, int status)
    {
        QVERIFY(task);
        QTRY_VERIFY2_WITH_TIMEOUT(task->status.value() == status,
                                  qPrintable(QStringLiteral("status %1: %2").arg(task->status.value()).arg(task->errorText)),
                                  SshTimeoutMs);
    }

    static void confirm(QWidget *content)
    {
        auto *button = content ? content->findChild<QPushButton *>(QStringLiteral("confirmButton")) : nullptr;
        QVERIFY(button);
        button->click();
    }

    void nameRows()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("localName");
        QTest::newRow("gbk") << GbkName << QStringLiteral("测试.txt") << QStringLiteral("测试.txt");
        QTest::newRow("gbk with ascii trail bytes")
            << GbkTrailName << QStringLiteral("乗亅.txt") << QStringLiteral("乗亅.txt");
        // Escaped to read; as a local name, the file-name rule takes the "<" and ">" out.
        QTest::newRow("neither utf-8 nor gbk")
            << NeitherName << QStringLiteral("x<0xFF>.bin") << QStringLiteral("x_0xFF_.bin");
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        // The host's shell reads GBK as text, as on a host in a GBK locale.
        peer.takeEightBitInputAsText();
        QVERIFY2(peer.start(), qPrintable(peer.errorString()));
        connect(&ToastBus::instance(), &ToastBus::toastRequested, this,
                [this](const QString &title, const QString &text) { toasts.append(title + u'/' + text); });
    }

    void init()
    {
        cache = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache->path()));
        QVERIFY(fixture.start());
        questions = std::make_shared<ScriptedSftpQuestions>();
        fixture.term->setSftpQuestions(questions);
        toasts.clear();
        local = std::make_unique<QTemporaryDir>();
        downloads = local->filePath(QStringLiteral("downloads"));
        QVERIFY(QDir().mkpath(downloads));
        dir = peer.scratchDir() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentDataTag())
            dir += u'-' + QString::number(qHash(QString::fromUtf8(QTest::currentDataTag())));
        QDir(dir).removeRecursively();
        QVERIFY(mkdirRaw(QFile::encodeName(dir)));
    }

    void cleanup()
    {
        widget.reset();
        for (const auto &task : tasks())
            task->cancel();
        tasks().clear();
        model.reset();
        if (fixture.term)
            fixture.term->setSftpQuestions(nullptr);
        fixture.stop();
        local.reset();
        cache.reset();
    }

    // Listed by its decoded name, downloaded under it byte for byte, then renamed and
    // deleted: the server's names are the bytes expected after each step.
    void downloadRenameDelete_data() { nameRows(); }
    void downloadRenameDelete()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, localName);
        const QByteArray folder = QFile::encodeName(dir);
        const QByteArray other = "k" + bytes;
        QVERIFY(writeRaw(rawPath(dir, bytes), "first " + bytes));
        QVERIFY(writeRaw(rawPath(dir, other), "second"));
        openPanel();

        const std::shared_ptr<FileItem> item = listed(bytes);
        QVERIFY(item);
        QCOMPARE(item->shown(), shown);
        QCOMPARE(rowText(item), shown);

        widget->state()->downloadEntryFile(item->name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(task->localPath, downloads + u'/' + localName);
        QCOMPARE(task->title(), localName);
        QFile arrived(task->localPath);
        QVERIFY(arrived.open(QIODevice::ReadOnly));
        QCOMPARE(arrived.readAll(), "first " + bytes);
        QCOMPARE(namesIn(folder), sortedNames({bytes, other}));

        // The rename box shows the decoded name; the new name is what the user typed.
        QWidget *dialog = widget->state()->_rename(item->name);
        QVERIFY(dialog);
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("sftpNameField"));
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), shown);
        field->setText(QStringLiteral("改名.txt"));
        confirm(dialog);
        const QByteArray renamed = QStringLiteral("改名.txt").toUtf8();
        QTRY_COMPARE_WITH_TIMEOUT(namesIn(folder), sortedNames({other, renamed}), SshTimeoutMs);
        QCOMPARE(readRaw(rawPath(dir, renamed)), "first " + bytes);

        const std::shared_ptr<FileItem> second = listed(other);
        QVERIFY(second);
        QCOMPARE(second->shown(), u'k' + shown);
        dialog = widget->state()->removes(second->name, false);
        QVERIFY(dialog);
        auto *question = dialog->findChild<QLabel *>(QStringLiteral("sftpDeleteQuestion"));
        QVERIFY(question);
        QCOMPARE(question->text(), QStringLiteral("是否确定删除文件:") + dir + QStringLiteral("/k") + shown);
        confirm(dialog);
        QTRY_COMPARE_WITH_TIMEOUT(namesIn(folder), QList<QByteArray>{renamed}, SshTimeoutMs);
        // The download's own toast and nothing else: no failure on the way.
        QCOMPARE(toasts, QStringList{QStringLiteral("传输完毕/所有任务已传输完毕")});
    }

    // A folder in GBK is entered, shown decoded in the path field, and the field sent back
    // unchanged still lists it.
    void folderEnteredAndShown()
    {
        const QByteArray folder = "\xb2\xe2\xca\xd4"; // 测试
        QVERIFY(mkdirRaw(rawPath(dir, folder)));
        QVERIFY(writeRaw(rawPath(dir, folder + '/' + GbkTrailName), "inside"));
        openPanel();
        const std::shared_ptr<FileItem> item = listed(folder);
        QVERIFY(item && item->isFolder());
        widget->state()->_navigateToFolder(item->name, 0);
        QVERIFY(listed(GbkTrailName));
        auto *field = widget->findChild<QLineEdit *>(QStringLiteral("sftpPathField"));
        QVERIFY(field);
        QCOMPARE(field->text(), dir + QStringLiteral("/测试"));
        model->sftpFiles.clear();
        widget->state()->lastRefreshTime.reset();
        widget->state()->submitPath(field->text());
        QCOMPARE(WireText::toBytes(model->sftpPathController.value()), rawPath(dir, folder));
        QVERIFY(listed(GbkTrailName));
    }

    // "cd" into a GBK folder in the terminal (which sends what is typed in GBK) moves the
    // panel into that very folder; an upload there lands in it.
    void followsTheTerminalIntoAGbkFolder()
    {
        const QByteArray folder = "\xb2\xe2\xca\xd4"; // 测试
        QVERIFY(mkdirRaw(rawPath(dir, folder)));
        QVERIFY(writeRaw(rawPath(dir, folder + '/' + GbkName), "inside"));
        openPanel();
        TerminalView view(fixture.window);
        view.resize(900, 400);
        view.setTerminal(model->terminal(), model->terminalController());
        TermWidget::attach(&view, model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString line = QStringLiteral("cd ") + dir + QStringLiteral("/测试");
        // Keys typed before the shell's channel is open reach no shell: on a busy machine
        // the folder is read well before the prompt shows.
        QVERIFY(waitForPrompt(*model));
        view.setFocus();
        // Typed as a keyboard sends Chinese text: key events that carry it. The Chinese
        // characters follow once the shell has shown the rest, so that their bytes reach it
        // on their own, as an input method's do, and never only behind other typed keys.
        const QString ascii = QStringLiteral("cd ") + dir + u'/';
        for (const QChar c : line) {
            if (c.unicode() >= 0x80)
                QTRY_VERIFY2_WITH_TIMEOUT(terminalLines(*model).join(u'\n').contains(ascii),
                                          qPrintable(terminalLines(*model).join(u'\n')), SshTimeoutMs);
            if (c.unicode() < 0x80)
                QTest::keyClick(&view, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, &view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(terminalLines(*model).join(u'\n').contains(line),
                                  qPrintable(terminalLines(*model).join(u'\n')), SshTimeoutMs);
        widget->state()->lastRefreshTime.reset();
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(model->currentPath.value(), dir + QStringLiteral("/测试"), SshTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(WireText::toBytes(model->sftpPathController.value()), rawPath(dir, folder),
                                  SshTimeoutMs);
        QCOMPARE(widget->pathField()->text(), dir + QStringLiteral("/测试"));
        QVERIFY(listed(GbkName));

        QTemporaryDir picked;
        const QString upload = picked.filePath(QStringLiteral("上传.txt"));
        QFile file(upload);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("sent");
        file.close();
        widget->state()->pickFiles = [upload] { return QStringList{upload}; };
        widget->state()->upLoadFile();
        waitForStatus(lastTask(), FileManager::Done);
        const QByteArray arrived = QStringLiteral("上传.txt").toUtf8();
        QCOMPARE(namesIn(rawPath(dir, folder)), sortedNames({GbkName, arrived}));
        QCOMPARE(readRaw(rawPath(dir, folder) + '/' + arrived), QByteArray("sent"));
    }

    // A folder holding such names (and itself one of them) arrives with every name
    // decoded and every file whole.
    void folderDownload_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("localFolder");
        QTest::newRow("ascii folder") << QByteArray("docs") << QStringLiteral("docs");
        QTest::newRow("gbk folder") << QByteArray("\xce\xc4\xbc\xfe") << QStringLiteral("文件");
    }
    void folderDownload()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, localFolder);
        const QByteArray root = rawPath(dir, folder);
        QVERIFY(mkdirRaw(root));
        QVERIFY(writeRaw(root + '/' + GbkName, "one"));
        QVERIFY(writeRaw(root + '/' + GbkTrailName, "two"));
        QVERIFY(writeRaw(root + '/' + NeitherName, "three"));
        QVERIFY(mkdirRaw(root + "/\xb2\xe2\xca\xd4"));
        QVERIFY(writeRaw(root + "/\xb2\xe2\xca\xd4/a.txt", "four"));
        openPanel();
        const std::shared_ptr<FileItem> item = listed(folder);
        QVERIFY(item);
        widget->state()->downFolder(RemotePath::join(dir, item->name));
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(task->localPath, downloads + u'/' + localFolder);
        QCOMPARE(task->title(), localFolder);
        QCOMPARE(localTree(task->localPath),
                 (QStringList{QStringLiteral("x_0xFF_.bin = three"), QStringLiteral("乗亅.txt = two"),
                              QStringLiteral("测试 = folder"), QStringLiteral("测试.txt = one"),
                              QStringLiteral("测试/a.txt = four")}));
        // Nothing of the packing stays on the server.
        QCOMPARE(namesIn(QFile::encodeName(dir)), QList<QByteArray>{folder});
    }

    // The same name in UTF-8 and in GBK reads alike: the folder keeps the first one
    // unpacked, and the user is told one was left out, rather than losing it unseen.
    void folderDownloadOfNamesThatReadAlike()
    {
        const QByteArray root = rawPath(dir, "both");
        QVERIFY(mkdirRaw(root));
        QVERIFY(writeRaw(root + '/' + GbkName, "gbk"));
        QVERIFY(writeRaw(root + '/' + QStringLiteral("测试.txt").toUtf8(), "utf-8"));
        openPanel();
        widget->state()->downFolder(dir + QStringLiteral("/both"));
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        const QStringList tree = localTree(task->localPath);
        QVERIFY2(tree == QStringList{QStringLiteral("测试.txt = gbk")} || tree == QStringList{QStringLiteral("测试.txt = utf-8")},
                 qPrintable(tree.join(u'\n')));
        QVERIFY2(std::any_of(toasts.cbegin(), toasts.cend(),
                             [](const QString &toast) {
                                 return toast.startsWith(QStringLiteral("文件夹已下载/"))
                                     && toast.contains(QStringLiteral("跳过了 1 个在本机与另一文件同名的文件"));
                             }),
                 qPrintable(toasts.join(u'\n')));
    }

    // The edit opens the file by its bytes, names the copy by the decoded name, and a
    // save goes back to the same bytes (a "\" among them is a byte of the name, no
    // separator).
    void editWritesBackToTheSameName()
    {
        const QByteArray folder = QFile::encodeName(dir);
        QVERIFY(writeRaw(rawPath(dir, GbkTrailName), "key=1\n"));
        openPanel();
        const std::shared_ptr<FileItem> item = listed(GbkTrailName);
        QVERIFY(item);
        QVERIFY(finish(widget->state()->_editFile(item->name, WatchFiles::OpenInEditor)));
        QVERIFY2(toasts.isEmpty(), qPrintable(toasts.join(u'\n')));
        QCOMPARE(fixture.term->state->watchFiles.size(), 1);
        const std::shared_ptr<WatchFiles> entry = fixture.term->state->watchFiles.value().first();
        QCOMPARE(WireText::toBytes(entry->remotePath), rawPath(dir, GbkTrailName));
        QCOMPARE(entry->shown(), dir + QStringLiteral("/乗亅.txt"));
        QCOMPARE(QFileInfo(entry->localPath).fileName(), QStringLiteral("乗亅.txt"));
        auto *editor = shownIn<TermEditor>(fixture.window);
        QVERIFY(editor);
        QCOMPARE(editor->filePath(), entry->localPath);
        editor->codeEditor()->setText(QStringLiteral("key=2\n"));
        editor->save();
        QTRY_COMPARE_WITH_TIMEOUT(readRaw(rawPath(dir, GbkTrailName)), QByteArray("key=2\n"), 20000);
        QCOMPARE(namesIn(folder), QList<QByteArray>{GbkTrailName});
    }

    // On a host left at UTF-8 the GBK name is not guessed at: it is shown escaped, and
    // still downloaded by its bytes.
    void utf8HostShowsEscaped()
    {
        QVERIFY(writeRaw(rawPath(dir, GbkName), "bytes"));
        openPanel(QStringLiteral("utf-8"));
        const std::shared_ptr<FileItem> item = listed(GbkName);
        QVERIFY(item);
        QCOMPARE(rowText(item), QStringLiteral("<0xB2><0xE2><0xCA><0xD4>.txt"));
        widget->state()->downloadEntryFile(item->name);
        const std::shared_ptr<FileManager> task = lastTask();
        waitForStatus(task, FileManager::Done);
        QCOMPARE(QFileInfo(task->localPath).fileName(), QStringLiteral("_0xB2_0xE2_0xCA_0xD4_.txt"));
    }
};

QTEST_MAIN(TestSftpHostEncoding)
#include "tst_sftphostencoding.moc"
