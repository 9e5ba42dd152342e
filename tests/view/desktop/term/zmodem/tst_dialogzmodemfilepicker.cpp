/*
 * Puts the folder, file and replace questions of a ZMODEM picker through their possible endings
 * and checks the answers their callbacks receive. Each test starts with a fresh main window,
 * registered in AppContext, and a fresh picker; answers to the path questions are collected in one
 * list. Tests reach the open dialog through the picker and hold it in a QPointer, which turns null
 * once the dialog is destroyed. They wait for that, or for the answer count, before judging the
 * outcome.
 */
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/common/FileQuestionBox.h"
#include "view/desktop/term/dialogs/DialogZmodemFilePicker.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tavrix;

// The system's pickers as a ZMODEM transfer meets them: open without blocking, answered
// exactly once however they end.
class TestDialogZmodemFilePicker : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    std::unique_ptr<DialogZmodemFilePicker> picker;
    // An empty optional means that no path was chosen. A list is kept rather than one value so
    // that a second answer to the same question shows up.
    QList<std::optional<QString>> answers;

    // Asks for a folder ("sz") or a file ("rz"); the answers are recorded.
    void ask(bool folder)
    {
        auto record = [this](std::optional<QString> path) { answers.append(std::move(path)); };
        if (folder)
            picker->pickFolder(zmodem::FileInfo{}, record);
        else
            picker->pickFile(record);
    }

private Q_SLOTS:
    // Runs before every data row too. The window is registered before any question is asked,
    // because the dialogs take it as their parent.
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        AppContext::setMainWindow(window.get());
        picker = std::make_unique<DialogZmodemFilePicker>();
        answers.clear();
    }

    void cleanup()
    {
        // The picker goes while its window still exists, and AppContext drops its pointer before
        // the window is freed. A test may have reset either one already; resetting an empty
        // unique_ptr does nothing.
        picker.reset();
        AppContext::setMainWindow(nullptr);
        window.reset();
    }

    void endings_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("ending");
        // Two kinds with four endings each make eight rows, named like "folder chosen" or "file
        // picker gone".
        for (const bool folder : {true, false}) {
            const QString kind = folder ? QStringLiteral("folder ") : QStringLiteral("file ");
            for (const QString ending : {"chosen", "cancelled", "window closed", "picker gone"})
                QTest::newRow(qPrintable(kind + ending)) << folder << ending;
        }
    }

    void endings()
    {
        QFETCH(bool, folder);
        QFETCH(QString, ending);
        QTemporaryDir dir;
        // The file has to exist on disk, since the dialog is in ExistingFile mode when a file is
        // asked for.
        QFile file(dir.filePath(QStringLiteral("up.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        ask(folder);
        // Open, over the main window, and nothing answered yet: the event loop runs on.
        QVERIFY(answers.isEmpty());
        QPointer<QFileDialog> dialog = picker->openDialog();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->parentWidget(), window.get());
        // Window modality blocks input to the parent window without a nested event loop, so the
        // call that opened the dialog has already returned.
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        QCOMPARE(dialog->fileMode(), folder ? QFileDialog::Directory : QFileDialog::ExistingFile);

        std::optional<QString> expected;
        if (ending == QLatin1String("chosen")) {
            expected = folder ? dir.path() : file.fileName();
            if (folder) {
                dialog->setDirectory(dir.path());
            } else {
                dialog->setDirectory(dir.path());
                dialog->selectFile(file.fileName());
            }
            // Access is checked against the static type, so the cast to QDialog permits the call,
            // while virtual dispatch still runs QFileDialog's own accept().
            static_cast<QDialog *>(dialog.data())->accept(); // QFileDialog keeps it protected
        } else if (ending == QLatin1String("cancelled")) {
            dialog->reject();
        } else if (ending == QLatin1String("window closed")) {
            // Deletes the dialog along with its parent, so the answer has to come from the
            // destruction, with neither accept() nor reject() called.
            window.reset();
            AppContext::setMainWindow(nullptr);
        } else {
            picker.reset();
        }
        QTRY_VERIFY(!dialog);
        // Gives a queued second answer the chance to arrive, so that the count below would catch
        // it.
        QCoreApplication::processEvents();
        if (ending == QLatin1String("picker gone")) {
            // The transfer ends with the picker; an answer, if any, is nothing.
            QVERIFY(answers.size() <= 1);
            if (!answers.isEmpty())
                QCOMPARE(answers.first(), std::optional<QString>());
            return;
        }
        QCOMPARE(answers.size(), 1);
        // Canonical paths are compared because the temporary folder may be reached through a
        // symbolic link. If no path was answered, value_or supplies an empty one and the
        // comparison fails.
        if (expected)
            QCOMPARE(QFileInfo(answers.first().value_or(QString())).canonicalFilePath(),
                     QFileInfo(*expected).canonicalFilePath());
        else
            QCOMPARE(answers.first(), std::optional<QString>());
    }

    // A second question while one is open cancels the first.
    void oneQuestionAtATime()
    {
        ask(true);
        QPointer<QFileDialog> first = picker->openDialog();
        ask(false);
        // The first dialog must be gone and answered with nothing, while the second stays open and
        // unanswered until it is rejected below.
        QTRY_VERIFY(!first);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), std::optional<QString>());
        QVERIFY(picker->openDialog());
        picker->openDialog()->reject();
        QTRY_COMPARE(answers.size(), 2);
    }

    // The folder question names the offered file, display-safe as the SFTP list shows
    // names, and its size; a long name is cut in the middle.
    void folderQuestionNamesTheOffer_data()
    {
        QTest::addColumn<QString>("pathname");
        QTest::addColumn<QString>("shown");
        QTest::newRow("control") << QStringLiteral("dump\x1b[2J.sql") << QStringLiteral("dump<U+001B>[2J.sql");
        // U+202E makes the text after it display from right to left, so this shell script would
        // look like "reporths.pdf". The title has to spell the character out instead.
        QTest::newRow("override") << QStringLiteral("report\u202Efdp.sh") << QStringLiteral("report<U+202E>fdp.sh");
        QTest::newRow("isolate") << QStringLiteral("a\u2067b\u2069.txt") << QStringLiteral("a<U+2067>b<U+2069>.txt");
    }
    void folderQuestionNamesTheOffer()
    {
        QFETCH(QString, pathname);
        QFETCH(QString, shown);
        zmodem::FileInfo offer;
        offer.pathname = pathname;
        // 1536 / 1024 = 1.5, which the title shows as "1.50 KB".
        offer.length = 1536;
        picker->pickFolder(offer, [this](std::optional<QString> path) { answers.append(std::move(path)); });
        QPointer<QFileDialog> dialog = picker->openDialog();
        QVERIFY(dialog);
        const QString title = dialog->windowTitle();
        QVERIFY2(title.contains(shown), qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("1.50 KB")), qPrintable(title));
        // Finding the spelled-out name is not enough: the raw characters must not occur anywhere
        // else in the title either.
        for (const char16_t control : {u'\x1b', u'\u202E', u'\u2067', u'\u2069'})
            QVERIFY(!title.contains(QChar(control)));
        dialog->reject();
        QTRY_COMPARE(answers.size(), 1);
    }

    void longOfferCutInTheMiddle()
    {
        zmodem::FileInfo offer;
        // The name has 6 + 300 + 7 = 313 characters, far over the 120 allowed for the whole title.
        offer.pathname = QStringLiteral("start-") + QString(300, u'x') + QStringLiteral(".tar.gz");
        picker->pickFolder(offer, [this](std::optional<QString> path) { answers.append(std::move(path)); });
        QPointer<QFileDialog> dialog = picker->openDialog();
        QVERIFY(dialog);
        const QString title = dialog->windowTitle();
        // The quotation marks tie both pieces to the ends of the shown name, so its beginning and
        // its extension must survive the cut, with an ellipsis (U+2026) in the title.
        QVERIFY2(title.contains(QStringLiteral("“start-")) && title.contains(QStringLiteral(".tar.gz”")), qPrintable(title));
        QVERIFY(title.contains(QChar(0x2026)));
        QVERIFY(title.size() < 120);
        dialog->reject();
        QTRY_COMPARE(answers.size(), 1);
    }

    // Replacing an entry is asked by its name in the window's own dialog; only "替换" replaces.
    void replaceQuestion_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("expected");
        QTest::newRow("replace") << QStringLiteral("replace") << true;
        QTest::newRow("keep") << QStringLiteral("keep") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        QTest::newRow("enter") << QStringLiteral("enter") << false;
        // Unlike the path questions, which may stay unanswered when the picker goes, this one must
        // still answer, with false.
        QTest::newRow("picker gone") << QStringLiteral("picker gone") << false;
    }
    void replaceQuestion()
    {
        QFETCH(QString, ending);
        QFETCH(bool, expected);
        QList<bool> given;
        picker->confirmReplace(QStringLiteral("/home/u/report\u202Efdp.sh"), [&given](bool replace) { given.append(replace); });
        QPointer<FileQuestionBox> box = picker->openQuestion();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        // The question is a child widget inside the main window, not a top-level window of its
        // own.
        QVERIFY(!box->isWindow());
        QCOMPARE(box->window(), window.get());
        // Plain text in every label keeps markup in a file name from being interpreted.
        for (QLabel *label : box->findChildren<QLabel *>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
        QVERIFY2(box->text().contains(QStringLiteral("/home/u/report<U+202E>fdp.sh")), qPrintable(box->text()));
        QVERIFY(!box->text().contains(QChar(0x202E)));
        QPushButton *keep = box->button(QStringLiteral("保留"));
        QPushButton *replace = box->button(QStringLiteral("替换"));
        QVERIFY(keep && replace);
        // Keeping is the default and has the focus, so a stray Enter cannot replace a file; the
        // "enter" row checks this.
        QVERIFY(keep->isDefault());
        QVERIFY(!replace->isDefault());
        // Asks the window for its focus widget, which works even if the window is not the active
        // one on the desktop.
        QCOMPARE(window->focusWidget(), keep);
        if (ending == QLatin1String("replace"))
            replace->click();
        else if (ending == QLatin1String("keep"))
            keep->click();
        else if (ending == QLatin1String("escape"))
            QTest::keyClick(keep, Qt::Key_Escape);
        else if (ending == QLatin1String("enter"))
            QTest::keyClick(keep, Qt::Key_Return);
        else
            picker.reset();
        QTRY_VERIFY(!box);
        QCoreApplication::processEvents();
        // The list comparison checks the value and also that the callback ran exactly once.
        QCOMPARE(given, QList<bool>{expected});
    }

    void withoutWindowAnswersNothingAtOnce()
    {
        // With no window to open over, the answer comes inside the call itself: it is checked
        // without running the event loop, and no dialog is left open.
        AppContext::setMainWindow(nullptr);
        ask(true);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), std::optional<QString>());
        QVERIFY(!picker->openDialog());
    }
};

QTEST_MAIN(TestDialogZmodemFilePicker)
#include "tst_dialogzmodemfilepicker.moc"
