#include "view/common/AppContext.h"
#include "view/desktop/sftp/DialogSftpQuestions.h"

#include <QAbstractButton>
#include <QLabel>
#include <QtTest>

#include <memory>

using namespace tavrix;

// The SFTP questions as the program asks them: a window-modal box that names the file as
// plain text, gives both sides, and maps each button, and every other ending, to its answer.
class TestDialogSftpQuestions : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    DialogSftpQuestions questions;

    static SftpConflict conflict()
    {
        return SftpConflict{QStringLiteral("<b>notes</b>\x1b[2J.txt"), QStringLiteral("/downloads"),
                            SftpFileFacts{4, QDateTime(QDate(2024, 3, 7), QTime(9, 5))},
                            SftpFileFacts{1536, QDateTime(QDate(2024, 3, 8), QTime(10, 6))}};
    }

    // Asks the file question and ends its box the given way; the answer.
    std::optional<ExistingFileAnswer> endFileQuestion(const std::function<void(QMessageBox *)> &end)
    {
        std::optional<ExistingFileAnswer> answer;
        [](DialogSftpQuestions &asker, std::optional<ExistingFileAnswer> &out) -> QCoro::Task<void> {
            QCoro::Task<ExistingFileAnswer> asking = asker.existingFile(conflict());
            out = co_await std::move(asking);
        }(questions, answer);
        if (!QTest::qWaitFor([&] { return !questions.openQuestions().isEmpty(); }, 5000))
            return std::nullopt;
        QMessageBox *box = questions.openQuestions().last();
        end(box);
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 5000);
        return answer;
    }

    static QAbstractButton *button(QMessageBox *box, const QString &text)
    {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        window->show();
        AppContext::setMainWindow(window.get());
    }

    void cleanup()
    {
        AppContext::setMainWindow(nullptr);
        window.reset();
    }

    void fileQuestion_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("answer");
        QTest::newRow("替换") << "替换" << int(ExistingFileAnswer::Replace);
        QTest::newRow("保留两者") << "保留两者" << int(ExistingFileAnswer::KeepBoth);
        QTest::newRow("跳过") << "跳过" << int(ExistingFileAnswer::Skip);
        QTest::newRow("escape") << "escape" << int(ExistingFileAnswer::Skip);
        QTest::newRow("window gone") << "window gone" << int(ExistingFileAnswer::Skip);
    }
    void fileQuestion()
    {
        QFETCH(QString, ending);
        QFETCH(int, answer);
        QStringList shown;
        const std::optional<ExistingFileAnswer> given = endFileQuestion([&](QMessageBox *box) {
            QVERIFY(box->isVisible());
            QCOMPARE(box->windowModality(), Qt::WindowModal);
            QCOMPARE(box->textFormat(), Qt::PlainText);
            for (QLabel *label : box->findChildren<QLabel *>()) {
                if (!label->text().isEmpty() && label->pixmap().isNull())
                    QCOMPARE(label->textFormat(), Qt::PlainText);
            }
            shown = {box->text(), box->informativeText()};
            if (ending == QLatin1String("escape"))
                QTest::keyClick(box, Qt::Key_Escape);
            else if (ending == QLatin1String("window gone"))
                delete box;
            else
                button(box, ending)->click();
        });
        QVERIFY(given);
        QCOMPARE(int(*given), answer);
        // The name as plain text with its control character escaped; both sides.
        QVERIFY2(shown.value(0).contains(QStringLiteral("<b>notes</b>\\x1B[2J.txt")), qPrintable(shown.value(0)));
        QVERIFY(!shown.value(0).contains(QChar(0x1b)));
        QVERIFY2(shown.value(1).contains(QStringLiteral("4 B，修改于 2024-03-07 09:05:00")), qPrintable(shown.value(1)));
        QVERIFY(shown.value(1).contains(QStringLiteral("1.50 KB，修改于 2024-03-08 10:06:00")));
    }

    // Without a window nobody can be asked: what is there is kept.
    void noWindowKeeps()
    {
        AppContext::setMainWindow(nullptr);
        const ExistingFileAnswer file = QCoro::waitFor(questions.existingFile(conflict()));
        QCOMPARE(file, ExistingFileAnswer::KeepBoth);
        const ServerChangedAnswer server = QCoro::waitFor(questions.serverChanged(conflict()));
        QCOMPARE(server, ServerChangedAnswer::Later);
        const ReopenAnswer reopen = QCoro::waitFor(questions.reopenEdited(conflict()));
        QCOMPARE(reopen, ReopenAnswer::OpenMyCopy);
        QVERIFY(questions.openQuestions().isEmpty());
    }
};

QTEST_MAIN(TestDialogSftpQuestions)
#include "tst_dialogsftpquestions.moc"
