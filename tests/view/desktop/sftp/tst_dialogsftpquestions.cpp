#include "support/ChineseTexts.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/sftp/DialogSftpQuestions.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace tavrix;

// The SFTP questions as the program asks them: an in-window dialog over the main window
// that names the file display-safe, gives both sides in a table, and maps each button,
// and every other ending, to its answer.
class TestDialogSftpQuestions : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    DialogSftpQuestions questions;

    static SftpConflict conflict(const QString &name = QStringLiteral("<b>notes</b>\x1b[2J.txt"),
                                 const QString &where = QStringLiteral("/downloads"))
    {
        return SftpConflict{name, where, SftpFileFacts{4, QDateTime(QDate(2024, 3, 7), QTime(9, 5))},
                            SftpFileFacts{1536, QDateTime(QDate(2024, 3, 8), QTime(10, 6))}};
    }

    // Each question by its kind, its answer as the enum's value.
    static QCoro::Task<int> askKind(DialogSftpQuestions &asker, QString kind, SftpConflict asked)
    {
        if (kind == QLatin1String("file")) {
            QCoro::Task<ExistingFileAnswer> asking = asker.existingFile(asked);
            co_return int(co_await std::move(asking));
        }
        if (kind == QLatin1String("folder")) {
            QCoro::Task<ExistingFolderAnswer> asking = asker.existingFolder(asked);
            co_return int(co_await std::move(asking));
        }
        if (kind == QLatin1String("merge")) {
            QCoro::Task<MergeFileAnswer> asking = asker.mergeFile(asked);
            co_return int(co_await std::move(asking));
        }
        if (kind == QLatin1String("server")) {
            QCoro::Task<ServerChangedAnswer> asking = asker.serverChanged(asked);
            co_return int(co_await std::move(asking));
        }
        QCoro::Task<ReopenAnswer> asking = asker.reopenEdited(asked);
        co_return int(co_await std::move(asking));
    }

    // Asks that question and ends its box the given way; the answer.
    std::optional<int> endQuestion(const QString &kind, const SftpConflict &asked,
                                   const std::function<void(FileQuestionBox *)> &end)
    {
        std::optional<int> answer;
        [](DialogSftpQuestions &asker, QString k, SftpConflict c, std::optional<int> &out) -> QCoro::Task<void> {
            QCoro::Task<int> asking = askKind(asker, std::move(k), std::move(c));
            out = co_await std::move(asking);
        }(questions, kind, asked, answer);
        if (!QTest::qWaitFor([&] { return !questions.openQuestions().isEmpty(); }, 5000))
            return std::nullopt;
        end(questions.openQuestions().last());
        (void)QTest::qWaitFor([&] { return answer.has_value(); }, 5000);
        return answer;
    }

    // Ends a box: by a button's label, "escape" (from the focused button, as a user
    // would), "enter", "tap beside" then escape, or "window gone".
    void endBox(FileQuestionBox *box, const QString &ending)
    {
        if (ending == QLatin1String("escape")) {
            QTest::keyClick(box->window()->focusWidget(), Qt::Key_Escape);
        } else if (ending == QLatin1String("enter")) {
            QTest::keyClick(box->window()->focusWidget(), Qt::Key_Return);
        } else if (ending == QLatin1String("window gone")) {
            window.reset();
        } else {
            QPushButton *button = box->button(ending);
            QVERIFY2(button, qPrintable(ending));
            button->click();
        }
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        AppContext::setMainWindow(window.get());
    }

    void cleanup()
    {
        AppContext::setMainWindow(nullptr);
        window.reset();
    }

    // Every answer of every question, by its button, by Enter and Escape (the safe one),
    // and with the window gone before an answer.
    void answers_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("answer");
        const struct {
            const char *kind;
            QList<std::pair<const char *, int>> endings;
        } table[] = {
            {"file",
             {{"替换", int(ExistingFileAnswer::Replace)}, {"保留两者", int(ExistingFileAnswer::KeepBoth)}, {"跳过", int(ExistingFileAnswer::Skip)}, {"escape", int(ExistingFileAnswer::Skip)}, {"enter", int(ExistingFileAnswer::Skip)}, {"window gone", int(ExistingFileAnswer::Skip)}}},
            {"folder",
             {{"合并", int(ExistingFolderAnswer::Merge)}, {"保留两者", int(ExistingFolderAnswer::KeepBoth)}, {"取消", int(ExistingFolderAnswer::Cancel)}, {"escape", int(ExistingFolderAnswer::Cancel)}, {"window gone", int(ExistingFolderAnswer::Cancel)}}},
            {"merge",
             {{"替换", int(MergeFileAnswer::Replace)}, {"全部替换", int(MergeFileAnswer::ReplaceAll)}, {"跳过", int(MergeFileAnswer::Skip)}, {"全部跳过", int(MergeFileAnswer::SkipAll)}, {"escape", int(MergeFileAnswer::Skip)}, {"enter", int(MergeFileAnswer::Skip)}}},
            {"server",
             {{"用我的副本覆盖", int(ServerChangedAnswer::Overwrite)}, {"保留服务器的版本", int(ServerChangedAnswer::KeepServer)}, {"稍后决定", int(ServerChangedAnswer::Later)}, {"escape", int(ServerChangedAnswer::Later)}, {"window gone", int(ServerChangedAnswer::Later)}}},
            {"reopen",
             {{"打开我的副本", int(ReopenAnswer::OpenMyCopy)}, {"重新下载", int(ReopenAnswer::DownloadAgain)}, {"取消", int(ReopenAnswer::Cancel)}, {"escape", int(ReopenAnswer::Cancel)}, {"enter", int(ReopenAnswer::Cancel)}}},
        };
        for (const auto &row : table)
            for (const auto &[ending, answer] : row.endings)
                QTest::addRow("%s %s", row.kind, ending) << QString::fromLatin1(row.kind) << QString::fromUtf8(ending)
                                                         << answer;
    }
    void answers()
    {
        QFETCH(QString, kind);
        QFETCH(QString, ending);
        QFETCH(int, answer);
        const std::optional<int> given = endQuestion(kind, conflict(), [&](FileQuestionBox *box) {
            // In the window's own dialog layer, never a window of its own.
            QVERIFY(box->isVisible());
            QVERIFY(!box->isWindow());
            QCOMPARE(box->window(), window.get());
            QVERIFY(box->dialog());
            QCOMPARE(box->dialog()->parentWidget(), window.get());
            // Server names are never read as markup.
            for (QLabel *label : box->findChildren<QLabel *>())
                QCOMPARE(label->textFormat(), Qt::PlainText);
            // Every word of it in the screen's language.
            QVERIFY(!tavrix::test::wordsOf(box).isEmpty());
            QCOMPARE(tavrix::test::englishIn(tavrix::test::wordsOf(box)), QStringList());
            // One primary button: the safe one, the default, with the keyboard focus.
            QPushButton *safe = box->buttons().value(box->safeIndex());
            QVERIFY(safe);
            QVERIFY(safe->isDefault());
            QCOMPARE(box->window()->focusWidget(), safe);
            for (QPushButton *other : box->buttons()) {
                if (other != safe) {
                    QVERIFY(!other->isDefault());
                    QVERIFY2(!other->styleSheet().isEmpty(), qPrintable(other->text()));
                }
            }
            // A tap beside the box is meant for the window: the question stays.
            QTest::mouseClick(box->dialog(), Qt::LeftButton, {}, QPoint(3, 3));
            QVERIFY(box->isVisible());
            endBox(box, ending);
        });
        QVERIFY(given);
        QCOMPARE(*given, answer);
        QTRY_VERIFY(questions.openQuestions().isEmpty());
    }

    // The name as plain text with its control character made visible; both sides in the table.
    void fileQuestionShowsBothSides()
    {
        QString text;
        QList<QStringList> table;
        const std::optional<int> given = endQuestion(QStringLiteral("file"), conflict(), [&](FileQuestionBox *box) {
            text = box->text();
            table = box->table();
            box->dismiss();
        });
        QCOMPARE(given, std::optional<int>(int(ExistingFileAnswer::Skip)));
        QVERIFY2(text.contains(QStringLiteral("“<b>notes</b><U+001B>[2J.txt”")), qPrintable(text));
        QVERIFY(!text.contains(QChar(0x1b)));
        QCOMPARE(table, (QList<QStringList>{{QStringLiteral("本机的文件"), QStringLiteral("4 B"), QStringLiteral("2024-03-07 09:05:00")},
                                            {QStringLiteral("服务器的文件"), QStringLiteral("1.50 KB"),
                                             QStringLiteral("2024-03-08 10:06:00")}}));
    }

    // A server name whose override would turn "report<RLO>fdp.sh" into "reportsh.pdf":
    // every question shows the control, not its effect, and so does the folder it names.
    void bidiNamesShownEscaped_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *kind : {"file", "folder", "merge", "server", "reopen"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void bidiNamesShownEscaped()
    {
        QFETCH(QString, kind);
        const QString name = QStringLiteral("report\u202Efdp.sh");
        const QString where = QStringLiteral("/srv/\u2067box\u2069/report\u202Efdp.sh");
        QString shown;
        (void)endQuestion(kind, conflict(name, where), [&](FileQuestionBox *box) {
            shown = box->title() + u'\n' + box->text() + u'\n' + box->notes();
            box->dismiss();
        });
        QVERIFY2(shown.contains(QStringLiteral("report<U+202E>fdp.sh")), qPrintable(shown));
        for (const char16_t control : {u'\u202E', u'\u2067', u'\u2069'})
            QVERIFY2(!shown.contains(QChar(control)), qPrintable(shown));
        if (kind == QLatin1String("merge") || kind == QLatin1String("server"))
            QVERIFY2(shown.contains(QStringLiteral("/srv/<U+2067>box<U+2069>/")), qPrintable(shown));
    }

    // A long name is cut in the middle: its beginning and its extension stay in view.
    void longNameCutInTheMiddle()
    {
        const QString name = QStringLiteral("start-") + QString(400, u'x') + QStringLiteral(".tar.gz");
        QString text;
        (void)endQuestion(QStringLiteral("file"), conflict(name), [&](FileQuestionBox *box) {
            text = box->text();
            box->dismiss();
        });
        QVERIFY2(text.contains(QStringLiteral("“start-")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral(".tar.gz”")), qPrintable(text));
        QVERIFY(text.contains(QChar(0x2026)));
        QVERIFY(text.size() < name.size());
    }

    // Two transfers ask at once: both boxes are up, and each answer goes to its own asker.
    void twoQuestionsAtOnce()
    {
        std::optional<int> first;
        std::optional<int> second;
        auto ask = [this](QString kind, std::optional<int> &out) -> QCoro::Task<void> {
            QCoro::Task<int> asking = askKind(questions, std::move(kind), conflict());
            out = co_await std::move(asking);
        };
        ask(QStringLiteral("file"), first);
        ask(QStringLiteral("reopen"), second);
        QTRY_COMPARE(questions.openQuestions().size(), 2);
        questions.openQuestions().at(0)->button(QStringLiteral("替换"))->click();
        QTRY_VERIFY(first);
        QVERIFY(!second);
        questions.openQuestions().at(0)->button(QStringLiteral("重新下载"))->click();
        QTRY_VERIFY(second);
        QCOMPARE(*first, int(ExistingFileAnswer::Replace));
        QCOMPARE(*second, int(ReopenAnswer::DownloadAgain));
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
