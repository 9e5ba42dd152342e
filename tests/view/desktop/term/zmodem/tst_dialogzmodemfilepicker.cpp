#include "view/common/AppContext.h"
#include "view/desktop/term/dialogs/DialogZmodemFilePicker.h"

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
        picker.reset();
        AppContext::setMainWindow(nullptr);
        window.reset();
    }

    void endings_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("ending");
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
            static_cast<QDialog *>(dialog.data())->accept(); // QFileDialog keeps it protected
        } else if (ending == QLatin1String("cancelled")) {
            dialog->reject();
        } else if (ending == QLatin1String("window closed")) {
            window.reset();
            AppContext::setMainWindow(nullptr);
        } else {
            picker.reset();
        }
        QTRY_VERIFY(!dialog);
        QCoreApplication::processEvents();
        if (ending == QLatin1String("picker gone")) {
            // The transfer ends with the picker; an answer, if any, is nothing.
            QVERIFY(answers.size() <= 1);
            if (!answers.isEmpty())
                QCOMPARE(answers.first(), std::optional<QString>());
            return;
        }
        QCOMPARE(answers.size(), 1);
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
        QTRY_VERIFY(!first);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), std::optional<QString>());
        QVERIFY(picker->openDialog());
        picker->openDialog()->reject();
        QTRY_COMPARE(answers.size(), 2);
    }

    // The folder question names the offered file, its controls escaped, and its size.
    void folderQuestionNamesTheOffer()
    {
        zmodem::FileInfo offer;
        offer.pathname = QStringLiteral("dump\x1b[2J.sql");
        offer.length = 1536;
        picker->pickFolder(offer, [this](std::optional<QString> path) { answers.append(std::move(path)); });
        QPointer<QFileDialog> dialog = picker->openDialog();
        QVERIFY(dialog);
        const QString title = dialog->windowTitle();
        QVERIFY2(title.contains(QStringLiteral("dump\\x1B[2J.sql")), qPrintable(title));
        QVERIFY2(title.contains(QStringLiteral("1.50 KB")), qPrintable(title));
        QVERIFY(!title.contains(QChar(0x1b)));
        dialog->reject();
        QTRY_COMPARE(answers.size(), 1);
    }

    // Replacing an entry is asked by its name; only "替换" replaces.
    void replaceQuestion_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<bool>("expected");
        QTest::newRow("replace") << QStringLiteral("replace") << true;
        QTest::newRow("keep") << QStringLiteral("keep") << false;
        QTest::newRow("escape") << QStringLiteral("escape") << false;
        QTest::newRow("picker gone") << QStringLiteral("picker gone") << false;
    }
    void replaceQuestion()
    {
        QFETCH(QString, ending);
        QFETCH(bool, expected);
        QList<bool> given;
        picker->confirmReplace(QStringLiteral("/home/u/.bashrc"), [&given](bool replace) { given.append(replace); });
        QPointer<QMessageBox> box = picker->openQuestion();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QVERIFY(box->text().contains(QStringLiteral("/home/u/.bashrc")));
        QPushButton *keep = nullptr;
        QPushButton *replace = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("保留"))
                keep = qobject_cast<QPushButton *>(button);
            if (button->text() == QStringLiteral("替换"))
                replace = qobject_cast<QPushButton *>(button);
        }
        QVERIFY(keep && replace);
        QCOMPARE(box->defaultButton(), keep);
        if (ending == QLatin1String("replace"))
            replace->click();
        else if (ending == QLatin1String("keep"))
            keep->click();
        else if (ending == QLatin1String("escape"))
            QTest::keyClick(box, Qt::Key_Escape);
        else
            picker.reset();
        QTRY_VERIFY(!box);
        QCoreApplication::processEvents();
        QCOMPARE(given, QList<bool>{expected});
    }

    void withoutWindowAnswersNothingAtOnce()
    {
        AppContext::setMainWindow(nullptr);
        ask(true);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), std::optional<QString>());
        QVERIFY(!picker->openDialog());
    }
};

QTEST_MAIN(TestDialogZmodemFilePicker)
#include "tst_dialogzmodemfilepicker.moc"
