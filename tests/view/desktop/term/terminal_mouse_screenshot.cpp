// Pictures of the whole window with a live terminal, for a look by eye at what the mouse
// does in full-screen programs and what a resize does to long lines:
//   terminal_mouse_screenshot OUT-DIR
// under xvfb-run -a in a scratch HOME with DBUS_SESSION_BUS_ADDRESS pointing at no bus (or
// with QT_QPA_PLATFORM=offscreen). It starts its own sshd on 127.0.0.1 (needs root), like
// the road tests, and writes vim-click.png, vim-wheel.png, less-wheel.png, long-line.png,
// long-line-narrow.png and long-line-widened.png.
#include "peers/PeerHost.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/HostsLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/terminal/TerminalModel.h"
#include "view/app/Application.h"
#include "view/app/MyApp.h"
#include "view/app/StartUp.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWheelEvent>

#include <cstdio>

using namespace tavrix;

namespace {

QPoint cellCentre(const TerminalView &view, int col, int row)
{
    const QSizeF size = view.cellSize();
    return QPoint(int(view.padding().left() + (col + 0.5) * size.width()),
                  int(view.padding().top() + (row + 0.5) * size.height()));
}

void wheel(TerminalView *view, QPoint at, int angle)
{
    QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &event);
}

bool shows(const TerminalModel &terminal, const QString &text)
{
    for (int i = 0; i < terminal.lineCount(); ++i) {
        if (terminal.lineText(i).text.contains(text))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    test::SshdPeer peer;
    if (!peer.start()) {
        std::fprintf(stderr, "sshd: %s\n", qPrintable(peer.errorString()));
        return 1;
    }
    const QString file = peer.scratchDir() + QStringLiteral("/rows.txt");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (int i = 1; i <= 200; ++i)
            f.write(QStringLiteral("row %1 of the file\n").arg(i).toUtf8());
        f.setPermissions(f.permissions() | QFile::ReadOther);
    }

    StartUp startUp;
    if (QCoro::waitFor(startUp.run()) != 0)
        return 1;
    QWidget *window = startUp.app()->homePage()->window();
    window->resize(1300, 800);
    auto term = ServiceContainer::instance().ensure<TermLogic>();
    term->setPrompter(std::make_shared<test::ScriptedPrompter>());
    auto hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
    const auto host = test::peerHost(peer, QStringLiteral("web-01"));
    if (!QCoro::waitFor(hosts->addHost(host)).ok())
        return 1;
    ServiceContainer::instance().ensure<HostsLogic>()->newConnectTerm(host->id);
    const auto state = term->state;
    if (!QTest::qWaitFor([&] { return state->currentTerm() && state->currentTerm()->sshSession(); }, 60000))
        return 1;
    const auto model = state->currentTerm();
    TerminalModel *terminal = model->terminal();
    TermPage *page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = startUp.app()->homePage()->findChild<TermPage *>()) != nullptr; },
                          10000);
    TerminalView *view = page ? page->currentView() : nullptr;
    if (!view)
        return 1;
    QTest::qWait(1500);
    const auto save = [&](const char *name) {
        QTest::qWait(600);
        const QString path = out + u'/' + QLatin1String(name);
        window->grab().save(path);
        std::fprintf(stderr, "wrote %s\n", qPrintable(path));
    };

    // vim tracking the mouse: a click puts its cursor on row 5, column 8 of the window;
    // a wheel notch down scrolls the file.
    terminal->textInput(QString(QStringLiteral("vim -u NONE -i NONE -N -c 'set mouse=a number' ") + file + u'\r'));
    (void)QTest::qWaitFor([&] { return terminal->isAltScreen() && shows(*terminal, QStringLiteral("row 20 of")); },
                          10000);
    QTest::qWait(500);
    QTest::mouseClick(view, Qt::LeftButton, {}, cellCentre(*view, 12, 4));
    save("vim-click.png");
    wheel(view, cellCentre(*view, 12, 4), -120);
    save("vim-wheel.png");
    terminal->textInput(QStringLiteral("\x1b:qa!\r"));
    (void)QTest::qWaitFor([&] { return !terminal->isAltScreen(); }, 10000);

    // less does not track the mouse: in its full screen the wheel sends cursor keys.
    terminal->textInput(QString(QStringLiteral("less ") + file + u'\r'));
    (void)QTest::qWaitFor([&] { return terminal->isAltScreen(); }, 10000);
    QTest::qWait(500);
    for (int i = 0; i < 3; ++i)
        wheel(view, cellCentre(*view, 12, 4), -120);
    save("less-wheel.png");
    terminal->textInput(QStringLiteral("q"));
    (void)QTest::qWaitFor([&] { return !terminal->isAltScreen(); }, 10000);

    // A line of 154 characters, the terminal narrowed by the side panel and widened back.
    // The panel the page opens with is closed first, so the line starts on one row.
    if (state->rightPanelWidth.value() > 0)
        term->openRight(state->rightPanelIndex.value());
    (void)QTest::qWaitFor([&] { return terminal->cols() >= 156; }, 5000);
    QTest::qWait(1000);
    terminal->textInput(QStringLiteral("clear; printf 'BEGIN-%s-END\\n' $(printf 'x%.0s' $(seq 1 144)) | tr -d ' '; "
                                       "echo '中文字符在行尾中文字符在行尾中文字符在行尾中文字符在行尾中文字符在行尾"
                                       "中文字符在行尾中文字符在行尾中文字符在行尾中文字符在行尾中文字符在行尾'\r"));
    (void)QTest::qWaitFor([&] { return shows(*terminal, QStringLiteral("-END")); }, 10000);
    save("long-line.png");
    std::fprintf(stderr, "terminal %d columns\n", terminal->cols());
    term->openRight(1);
    (void)QTest::qWaitFor([&] { return terminal->cols() < 120; }, 5000);
    QTest::qWait(1500);
    std::fprintf(stderr, "narrowed to %d columns\n", terminal->cols());
    save("long-line-narrow.png");
    term->openRight(1); // the open view closes again
    (void)QTest::qWaitFor([&] { return terminal->cols() >= 150; }, 5000);
    QTest::qWait(1000);
    std::fprintf(stderr, "widened to %d columns\n", terminal->cols());
    save("long-line-widened.png");
    return 0;
}
