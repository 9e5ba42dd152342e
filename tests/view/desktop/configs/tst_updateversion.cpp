#include "core/logic/LogicTestFixture.h"
#include "core/common/util/Toast.h"
#include "core/http/HttpService.h"
#include "core/logic/active_status/ActiveStatusServiceLogic.h"
#include "core/logic/configs/ConfigsLogic.h"
#include "peers/AccountServer.h"
#include "peers/HttpStandIn.h"
#include "platform/codesign/CodeSignature.h"
#include "view/common/AppContext.h"
#include "view/common/OverlayService.h"
#include "view/desktop/configs/ConfigsPage.h"
#include "view/desktop/configs/components/UpdateVersion.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// Stands in for the system's handler of local files and folders.
class UpdateUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Filled by open() and emptied in init(), because the one recorder serves the whole run.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

namespace {

// Gives the same answer for each file and notes what it was asked, so a test can choose the
// outcome and check the question.
class FixedSignatureVerifier : public SignatureVerifier {
public:
    explicit FixedSignatureVerifier(SignatureCheck answer)
        : m_answer(answer)
    {
    }
    SignatureCheck verify(const QString &path, const QString &publisher) const override
    {
        asked.append({path, publisher});
        return m_answer;
    }
    // Mutable because verify() is const but still has to record its arguments: path first,
    // publisher second.
    mutable QList<QPair<QString, QString>> asked;

private:
    SignatureCheck m_answer;
};

} // namespace

// The update overlay: shown for a downloaded release, its three buttons, and an installer
// that starts only when its signature verifies.
class TestUpdateVersion : public QObject {
    Q_OBJECT

    LogicTestFixture m_fixture;
    std::unique_ptr<HttpStandIn> m_server;
    std::unique_ptr<QWidget> m_window;
    // Optional so that emplace() makes a new directory for each test and reset() deletes it.
    std::optional<QTemporaryDir> m_temp;
    UpdateUrlRecorder m_files;
    QString m_marker;
    QByteArray m_savedTmpdir;
    QByteArray m_savedCache;

    AccountServer &server() { return m_server->accountServer(); }

    // The release 13 downloaded and offered through the logic, as a check would.
    UpdateVersion *offered()
    {
        // The note carries a line break and a bold tag, to show later that the label prints markup
        // literally.
        server().setVersion(13, QStringLiteral("修复若干问题\n<b>不是标记</b>"));
        auto logic = ServiceContainer::instance().ensure<ConfigsLogic>();
        // Blocks until the check has finished, so the overlay entries can be read straight
        // afterwards without polling.
        QCoro::waitFor(logic->checkUpdate(true));
        const auto &entries = OverlayService::overlayEntries();
        // Null when there is not exactly one overlay, or when its child is another type, so
        // callers verify the pointer before using it.
        if (entries.size() != 1)
            return nullptr;
        return qobject_cast<UpdateVersion *>(entries.last()->child());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(LogicTestFixture::prepareProcess());
        ConfigsPage::registerRoute();
        // The handler is found by its name, so open() has to stay a slot. It is unregistered in
        // cleanupTestCase(), while m_files still exists.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_files, "open");
    }

    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        // The old value is saved and the directory created before TMPDIR changes, since
        // QTemporaryDir picks its place from that variable. cleanup() puts the value back, or the
        // next directory would be sought inside a deleted one.
        m_savedTmpdir = qgetenv("TMPDIR");
        m_temp.emplace();
        QVERIFY(m_temp->isValid());
        qputenv("TMPDIR", m_temp->path().toUtf8());
        // The installer's folder (in the cache folder) is a fresh one for each test too.
        m_savedCache = qgetenv("XDG_CACHE_HOME");
        qputenv("XDG_CACHE_HOME", m_temp->path().toUtf8());
        // The marker sits beside the temp directory, not in it: for /tmp/abc the path is
        // /tmp/abc/../installer-ran-abc. The directory's own name keeps it distinct for each test.
        m_marker = m_temp->filePath(QStringLiteral("../installer-ran-") + QFileInfo(m_temp->path()).fileName());
        QFile::remove(m_marker);
        QVERIFY(m_fixture.start());
        m_server = std::make_unique<HttpStandIn>();
        QVERIFY(m_server->start());
        // The served installer is a script that leaves a marker with its argument count.
        server().installer() = QByteArray("#!/bin/sh\necho \"$#\" > '") + m_marker.toUtf8() + "'\n";
        // The address is known only after the server has started, and it is set before the HTTP
        // service is made.
        qputenv("TAVRIX_SERVER_URL", m_server->baseUrl().toUtf8());
        makeHttpService();
        m_files.opened.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 800);
        AppContext::setMainWindow(m_window.get());
        m_window->show();
    }

    void cleanup()
    {
        // Drops a fixed verifier so its answer can't leak into the next test;
        // theSystemVerifierCannotVerify() relies on this.
        setSignatureVerifier(nullptr);
        for (const auto &entry : OverlayService::overlayEntries())
            OverlayService::removeOverlay(entry);
        m_window.reset();
        resetHttpService();
        m_fixture.stop();
        m_server.reset();
        qunsetenv("TAVRIX_SERVER_URL");
        // Has to come before m_temp.reset(): the marker's path runs through the temp directory and
        // "..", so it no longer resolves once that directory is gone.
        QFile::remove(m_marker);
        m_temp.reset();
        qputenv("TMPDIR", m_savedTmpdir);
        qputenv("XDG_CACHE_HOME", m_savedCache);
    }

    void aDownloadedReleaseIsOfferedInTheOverlay()
    {
        UpdateVersion *offer = offered();
        QVERIFY(offer);
        QCOMPARE(offer->size(), QSize(300, 450));
        QCOMPARE(offer->versNum(), qint64(13));
        QCOMPARE(offer->filePath(), QDir::cleanPath(ConfigsLogic::downloadFolder()) + QStringLiteral("/TavrixSetup-13.exe"));
        // Shows that the redirected cache folder is in use. The added slash keeps a sibling such
        // as /tmp/abcd from passing for /tmp/abc.
        QVERIFY(offer->filePath().startsWith(QDir::cleanPath(m_temp->path()) + u'/'));
        QStringList texts;
        for (QLabel *label : offer->findChildren<QLabel *>())
            texts.append(label->text());
        QVERIFY(texts.contains(QStringLiteral("发现新版本🎉")));
        QVERIFY(texts.contains(QStringLiteral("本次更新内容如下:")));
        auto *note = offer->findChild<QLabel *>(QStringLiteral("updateNote"));
        QCOMPARE(note->text(), QStringLiteral("修复若干问题\n<b>不是标记</b>"));
        QCOMPARE(note->textFormat(), Qt::PlainText);
        QCOMPARE(offer->cancelButton()->text(), QStringLiteral("取消"));
        QCOMPARE(offer->skipButton()->text(), QStringLiteral("跳过"));
        QCOMPARE(offer->installButton()->text(), QStringLiteral("安装"));
        QCOMPARE(offer->cancelButton()->width(), offer->installButton()->width());

        offer->cancelButton()->click();
        QVERIFY(OverlayService::overlayEntries().isEmpty());
        QVERIFY(!QFileInfo::exists(m_marker));
    }

    void skipStoresTheRelease()
    {
        UpdateVersion *offer = offered();
        QVERIFY(offer);
        auto status = ServiceContainer::instance().ensure<ActiveStatusServiceLogic>();
        offer->skipButton()->click();
        QVERIFY(OverlayService::overlayEntries().isEmpty());
        // The skip is stored asynchronously, so this polls; the status may still be null at first,
        // hence the pointer test before skipVersion.
        QTRY_VERIFY(status->state->activeStatus.value() && status->state->activeStatus.value()->skipVersion == 13);
        // The next check leaves release 13 alone.
        auto logic = ServiceContainer::instance().ensure<ConfigsLogic>();
        QCoro::waitFor(logic->checkUpdate(true));
        QVERIFY(OverlayService::overlayEntries().isEmpty());
    }

    void installOnLinuxStartsNothingAndShowsTheFile()
    {
        UpdateVersion *offer = offered();
        QVERIFY(offer);
        const QString path = offer->filePath();
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        offer->installButton()->click();
        QVERIFY(OverlayService::overlayEntries().isEmpty());
        // No verifier is set here, so the system one answers Unavailable and the button opens the
        // folder holding the installer, not the installer itself.
        QCOMPARE(m_files.opened, (QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())}));
        QCOMPARE(toasts.count(), 1);
        QVERIFY(toasts.at(0).at(1).toString().contains(path));
        // A started installer is a process of its own that only its marker file shows, so
        // real time has to pass here.
        QTest::qWait(700);
        QVERIFY(!QFileInfo::exists(m_marker));
    }

    void installWithAVerifiedSignatureRunsTheInstaller()
    {
        // The test keeps its own pointer to read the recorded questions after the click.
        auto verifier = std::make_shared<FixedSignatureVerifier>(SignatureCheck::Verified);
        setSignatureVerifier(verifier);
        UpdateVersion *offer = offered();
        QVERIFY(offer);
        const QString path = offer->filePath();
        offer->installButton()->click();
        QCOMPARE(verifier->asked.size(), 1);
        QCOMPARE(verifier->asked.at(0).first, path);
        QCOMPARE(verifier->asked.at(0).second, UpdateVersion::expectedPublisher());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_marker), 10000);
        const auto markerText = [this] {
            QFile marker(m_marker);
            return marker.open(QIODevice::ReadOnly) ? marker.readAll() : QByteArray();
        };
        // The shell creates the marker before echo writes to it, so existence alone could still
        // mean an empty file. Each poll reopens it until it holds 0, meaning the installer got no
        // arguments.
        QTRY_COMPARE(markerText(), QByteArray("0\n"));
        QVERIFY(m_files.opened.isEmpty());
    }

    void installWithABadSignatureStartsAndShowsNothing()
    {
        setSignatureVerifier(std::make_shared<FixedSignatureVerifier>(SignatureCheck::Invalid));
        UpdateVersion *offer = offered();
        QVERIFY(offer);
        QSignalSpy toasts(&ToastBus::instance(), &ToastBus::toastRequested);
        offer->installButton()->click();
        QCOMPARE(toasts.count(), 1);
        // Argument 2 of the toast signal is its kind, argument 1 its text.
        QCOMPARE(toasts.at(0).at(2).value<ToastKind>(), ToastKind::Error);
        // As above: only the installer's marker file would show that it started.
        QTest::qWait(700);
        QVERIFY(!QFileInfo::exists(m_marker));
        QVERIFY(m_files.opened.isEmpty());
    }

    void theSystemVerifierCannotVerify()
    {
        // The path names a file that exists on Linux, so the answer doesn't come from a missing
        // file.
        QCOMPARE(systemSignatureVerifier()->verify(QStringLiteral("/bin/sh"), QStringLiteral("Tavrix")),
                 SignatureCheck::Unavailable);
        QCOMPARE(signatureVerifier(), systemSignatureVerifier());
    }
};

QTEST_MAIN(TestUpdateVersion)
#include "tst_updateversion.moc"
