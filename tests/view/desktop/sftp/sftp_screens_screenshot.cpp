// Runs the program against its own sshd on 127.0.0.1 (needs root) and shows the SFTP
// panel's screens one after the other, each as a PNG of the whole screen: the panel as it
// opens, the rename and delete boxes, the transfer sheet after a 16-byte upload with its
// toast, the built-in editor opened from the panel, the status bar's list of edited files
// and the editor opened from it. Dark theme, or light with "light" after the folder:
//   xvfb-run -a -s "-screen 0 1400x900x24" sftp_screens_screenshot OUT_FOLDER [light]
// in a scratch HOME with DBUS_SESSION_BUS_ADDRESS pointing at no bus.
#include "peers/PeerHost.h"
#include "core/common/theme/MainThemeModel.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/sftp/WatchFiles.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/common/AppContext.h"
#include "view/common/BreathingIcon.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/dialogs/DialogZmodemFilePicker.h"
#include "view/desktop/term/editor/TermEditor.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <pwd.h>
#include <unistd.h>

#include <cstdio>

using namespace tavrix;

namespace {

void writeFile(const QString &path, const QByteArray &bytes, bool forAccount)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
    file.close();
    if (const passwd *account = ::getpwnam(test::SshdPeer::user().toUtf8().constData()); account && forAccount)
        (void)::chown(QFile::encodeName(path).constData(), account->pw_uid, account->pw_gid);
}

void shootScreen(const QString &folder, const QString &name, int settleMs = 600)
{
    QTest::qWait(settleMs);
    const QString path = QDir(folder).filePath(name);
    QGuiApplication::primaryScreen()->grabWindow(0).save(path);
    std::fprintf(stderr, "wrote %s\n", qPrintable(path));
}

template<typename T>
T *shown(QWidget *window)
{
    T *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (T *candidate : window->findChildren<T *>())
            if (candidate->isVisible())
                found = candidate;
        return found != nullptr;
    },
                          20000);
    return found;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const bool light = argc > 2 && QString::fromLocal8Bit(argv[2]) == QLatin1String("light");
    const QString suffix = light ? QStringLiteral("-light.png") : QStringLiteral("-dark.png");
    QDir().mkpath(out);
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    // The account's home is shared with other runs and left alone: the boxes and the editor
    // work in this run's own folder.
    const QString dir = peer.scratchDir();
    writeFile(dir + QStringLiteral("/notes.txt"), "the server's notes\n", true);
    writeFile(dir + QStringLiteral("/nginx.conf"), "worker_processes 1;\nevents {}\n", true);
    QDir().mkpath(dir + QStringLiteral("/projects"));
    QTemporaryDir local;
    const QString small = local.filePath(QStringLiteral("sixteen.txt"));
    writeFile(small, "sixteen bytes!!\n", false);

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    QTest::qWait(1000);
    mainThemeModel().set(light ? LightThemeModel : DarkThemeModel);
    QWidget *window = AppContext::mainWindow();
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("web-01"));
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        return 1;
    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    const auto state = term->state;
    if (!QTest::qWaitFor([&] { return state->currentTerm() && !state->currentTerm()->loginFolder().isEmpty(); },
                         60000))
        return 1;
    const auto model = state->currentTerm();
    term->openRight(1);
    SftpWidget *panel = nullptr;
    (void)QTest::qWaitFor([&] { return (panel = startUp.app()->homePage()->findChild<SftpWidget *>()) != nullptr; },
                          10000);
    if (!panel)
        return 1;
    (void)QTest::qWaitFor([&] { return !model->sftpFiles.isEmpty(); }, 20000);
    std::fprintf(stderr, "panel opened at %s\n", qPrintable(panel->pathField()->text()));
    shootScreen(out, QStringLiteral("1-panel-start") + suffix, 1500);
    panel->state()->submitPath(dir);
    (void)QTest::qWaitFor([&] { return model->sftpFiles.size() > 2; }, 20000);

    QWidget *rename = panel->state()->_rename(QStringLiteral("notes.txt"));
    shootScreen(out, QStringLiteral("2-rename") + suffix);
    BlurredDialog::closeFor(rename);
    QWidget *remove = panel->state()->removes(QStringLiteral("projects"), true);
    shootScreen(out, QStringLiteral("3-delete-folder") + suffix);
    BlurredDialog::closeFor(remove);
    QTest::qWait(400);

    // A 16-byte upload: the sheet's figures in bytes, and the toast off the path field.
    panel->state()->pickFiles = [small] { return QStringList{small}; };
    panel->state()->_openDownloadManager();
    panel->state()->upLoadFile();
    shootScreen(out, QStringLiteral("4-transfer-toast") + suffix, 500);
    QTest::qWait(2500);
    panel->state()->_openDownloadManager();
    QTest::qWait(600);

    // The built-in editor opened from the panel: the remote path as its title, a close button.
    (void)QCoro::waitFor(panel->state()->_editFile(QStringLiteral("nginx.conf"), WatchFiles::OpenInEditor));
    TermEditor *editor = shown<TermEditor>(window);
    if (editor && window->windowHandle()) {
        for (const char c : QByteArrayLiteral("# edited"))
            QTest::keyClick(window->windowHandle(), c);
        QTest::keyClick(window->windowHandle(), Qt::Key_Return);
        QTest::keyClick(window->windowHandle(), Qt::Key_S, Qt::ControlModifier);
    }
    std::fprintf(stderr, "editor %s, focus in the text: %s\n", editor ? qPrintable(editor->title()) : "missing",
                 editor && QApplication::focusWidget() == editor->codeEditor() ? "yes" : "no");
    shootScreen(out, QStringLiteral("5-editor") + suffix, 400);
    if (editor)
        BlurredDialog::closeFor(editor);
    QTest::qWait(2500);
    shootScreen(out, QStringLiteral("6-written-back") + suffix, 300);

    // The status bar's list of edited files, and the editor opened from it.
    auto *bar = startUp.app()->homePage()->findChild<SupervisoryControl *>();
    auto *icon = bar ? bar->findChild<BreathingIcon *>(QStringLiteral("editedFilesButton")) : nullptr;
    if (icon) {
        QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(4, 4));
        QMenu *menu = nullptr;
        (void)QTest::qWaitFor([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000);
        shootScreen(out, QStringLiteral("7-edited-files") + suffix, 400);
        if (menu && !menu->actions().isEmpty())
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(menu->actions().first()).center());
        editor = shown<TermEditor>(window);
        std::fprintf(stderr, "editor from the menu: focus in the text: %s\n",
                     editor && QApplication::focusWidget() == editor->codeEditor() ? "yes" : "no");
        shootScreen(out, QStringLiteral("8-editor-from-menu") + suffix);
        if (editor)
            BlurredDialog::closeFor(editor);
    }

    // The ZMODEM picker's questions about a name with a right-to-left override.
    {
        DialogZmodemFilePicker picker;
        picker.confirmReplace(QStringLiteral("/root/Downloads/report\u202Efdp.sh"), [](bool) {});
        shootScreen(out, QStringLiteral("9-zmodem-replace") + suffix);
        zmodem::FileInfo offer;
        offer.pathname = QStringLiteral("report\u202Efdp.sh");
        offer.length = 2048;
        picker.pickFolder(offer, [](std::optional<QString>) {});
        if (QFileDialog *dialog = picker.openDialog())
            std::fprintf(stderr, "folder dialog title: %s\n", qPrintable(dialog->windowTitle()));
        shootScreen(out, QStringLiteral("10-zmodem-folder") + suffix);
    }
    return 0;
}
