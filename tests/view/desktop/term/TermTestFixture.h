#pragma once

#include "peers/PeerHost.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/certificate/CertificateServiceLogic.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/session/ScriptedPrompter.h"
#include "core/reactive/ServiceContainer.h"
#include "peers/SshdPeer.h"
#include "platform/ssh/SshShell.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/ssh/SshTestUtil.h"
#include "view/common/AppContext.h"
#include "view/desktop/sftp/SftpWidget.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/shortcut_overlay/ShortcutOverlay.h"

#include <QTcpServer>
#include <QUuid>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace tavrix::test {

inline constexpr int SshTimeoutMs = 60000;

namespace detail {
inline QCoro::Task<void> markDone(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}
} // namespace detail

// Runs the event loop until the task is done; false when it did not finish in time.
inline bool finish(QCoro::Task<void> &&task, int timeoutMs = SshTimeoutMs)
{
    auto done = std::make_shared<bool>(false);
    detail::markDone(std::move(task), done);
    return QTest::qWaitFor([&] { return *done; }, timeoutMs);
}

// The lines the terminal shows now, trimmed, oldest first.
inline QStringList terminalLines(const TermModel &model)
{
    QStringList lines;
    const TerminalModel *terminal = model.terminal();
    for (int i = 0; i < terminal->lineCount(); ++i)
        lines.append(terminal->lineText(i).text.trimmed());
    return lines;
}

inline bool waitForLine(const TermModel &model, const QString &line, int timeoutMs = SshTimeoutMs)
{
    return QTest::qWaitFor([&] { return terminalLines(model).contains(line); }, timeoutMs);
}

// Waits until the shell shows a fresh prompt on the last line. Keys sent before that are
// echoed by the terminal driver ahead of the prompt, on the same line as the shell's own
// echo after it, so a test that reads the command line off the screen must wait.
inline bool waitForPrompt(const TermModel &model, int timeoutMs = SshTimeoutMs)
{
    return QTest::qWaitFor([&] {
        const QStringList lines = terminalLines(model);
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            if (!line->isEmpty())
                return line->endsWith(u'$');
        }
        return false;
    },
                           timeoutMs);
}

// Types a command line into the tab as the user would, Enter included.
inline void typeLine(TermModel &model, const QString &line)
{
    model.terminal()->textInput(QString(line + u'\r'));
}

// Runs a command in the tab and gives the first line of its answer; the marker keeps the
// echoed command line apart from the answer.
inline QString ask(TermModel &model, const QString &command)
{
    // The shell joins the two quoted halves, so only the answer starts with the marker,
    // never the echoed command line, wrapped or not.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    const QString marker = id.left(4) + id.mid(4, 4);
    typeLine(model, command + QStringLiteral(" | sed 's/^/") + id.left(4) + QStringLiteral("''") + id.mid(4, 4)
                        + QStringLiteral(":/'"));
    QString answer;
    (void)QTest::qWaitFor([&] {
        for (const QString &line : terminalLines(model)) {
            if (line.startsWith(marker + u':')) {
                answer = line.mid(marker.size() + 1);
                return true;
            }
        }
        return false;
    },
                          SshTimeoutMs);
    return answer;
}

// The visible widget of that type inside the window, once it shows.
template<typename T>
T *shownIn(QWidget *window, int timeoutMs = 20000)
{
    T *found = nullptr;
    (void)QTest::qWaitFor([&] {
        for (T *candidate : window->findChildren<T *>()) {
            if (candidate->isVisible())
                found = candidate;
        }
        return found != nullptr;
    },
                          timeoutMs);
    return found;
}

// A port on 127.0.0.1 where nothing listens.
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A fresh program state for terminal tests: data folder, service logics, the terminal
// controller with a scripted prompter, and a window for dialogs.
class TermTestFixture {
public:
    bool start()
    {
        if (!m_logic.start())
            return false;
        // One window for the whole test program: top-level windows made and destroyed per
        // test leave window-system events behind that reach them after they are gone.
        static QWidget *shared = [] {
            auto *w = new QWidget;
            w->resize(1000, 700);
            w->show();
            return w;
        }();
        window = shared;
        AppContext::setMainWindow(window);
        configs = ServiceContainer::instance().ensure<ConfigServiceLogic>();
        if (!QCoro::waitFor(configs->initBox()).ok())
            return false;
        hosts = ServiceContainer::instance().ensure<HostServiceLogic>();
        certificates = ServiceContainer::instance().ensure<CertificateServiceLogic>();
        if (!QCoro::waitFor(hosts->initBox()).ok() || !QCoro::waitFor(certificates->initBox()).ok())
            return false;
        term = ServiceContainer::instance().ensure<TermLogic>();
        prompter = std::make_shared<ScriptedPrompter>();
        term->setPrompter(prompter);
        term->setShortcutOverlayFactory(ShortcutOverlay::factory());
        term->setSftpPanelFactory(SftpWidget::factory());
        return true;
    }

    void stop()
    {
        if (term) {
            for (const QString &key : term->state->terms.keys())
                term->closeTerm(key);
            for (const QString &key : term->state->splitTerms.keys())
                term->closeTerm(key);
        }
        term.reset();
        hosts.reset();
        certificates.reset();
        configs.reset();
        m_logic.stop();
        // Dialogs left open by a failed test must not answer the next one.
        if (window) {
            for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                delete child;
        }
    }

    // A stored host of the peer's account; the record is the host service's own object.
    std::shared_ptr<HostModel> addHost(const SshdPeer &peer, const QString &encoding = QStringLiteral("utf-8"),
                                       qint64 connectionType = 0,
                                       std::optional<QString> password = SshdPeer::password())
    {
        auto host = peerHost(peer, QStringLiteral("peer"), encoding);
        host->password = std::move(password);
        host->connectionType = connectionType;
        if (!QCoro::waitFor(hosts->addHost(host)).ok())
            return nullptr;
        return hosts->getHostById(host->id);
    }

    // A stored host whose address is a closed port on 127.0.0.1, so an opening a test
    // starts fails at once; for tabs that need no connection.
    std::shared_ptr<HostModel> addUnreachableHost(const QString &id = QStringLiteral("h1"), const QString &name = {})
    {
        auto host = std::make_shared<HostModel>();
        host->id = id;
        host->name = name;
        host->username = QStringLiteral("ops");
        host->ipAddress = QStringLiteral("127.0.0.1");
        host->port = closedPort();
        host->password = QStringLiteral("x");
        host->encoding = QStringLiteral("utf-8");
        if (!QCoro::waitFor(hosts->addHost(host)).ok())
            return nullptr;
        return hosts->getHostById(id);
    }

    std::shared_ptr<CertificateModel> addCertificate(const QString &key, std::optional<QString> passphrase)
    {
        auto certificate = std::make_shared<CertificateModel>();
        certificate->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        certificate->name = QStringLiteral("key");
        certificate->privateKey = key;
        certificate->length = key.size();
        certificate->privateKeyPassword = std::move(passphrase);
        if (!QCoro::waitFor(certificates->addCertificate(certificate)).ok())
            return nullptr;
        return certificates->getCertificateById(certificate->id);
    }

    // Opens the host and waits until the opening has ended.
    std::shared_ptr<TermModel> open(const std::shared_ptr<HostModel> &host, int group = TermLogic::MainRow)
    {
        auto model = await(term->createTerm(host, group), SshTimeoutMs);
        return model ? *model : nullptr;
    }

    QWidget *window = nullptr;
    std::shared_ptr<ConfigServiceLogic> configs;
    std::shared_ptr<HostServiceLogic> hosts;
    std::shared_ptr<CertificateServiceLogic> certificates;
    std::shared_ptr<TermLogic> term;
    std::shared_ptr<ScriptedPrompter> prompter;

private:
    LogicTestFixture m_logic;
};

} // namespace tavrix::test
