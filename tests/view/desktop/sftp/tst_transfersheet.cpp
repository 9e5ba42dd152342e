#include "core/sftp/FileManager.h"
#include "view/desktop/sftp/TransferSheet.h"
#include "view/desktop/sftp/TransferTaskList.h"

#include <QListView>
#include <QToolButton>
#include <QtTest>

using namespace tavrix;

namespace {

std::shared_ptr<FileManager> sheetTask(const QString &name, int type, int status)
{
    auto task = std::make_shared<FileManager>(type == FileManager::Upload ? QStringLiteral("/local/") + name : name,
                                              QStringLiteral("/srv/") + name, nullptr, type);
    task->status.set(status);
    return task;
}

QStringList sheetTitles(const ObservableList<std::shared_ptr<FileManager>> &tasks)
{
    QStringList titles;
    for (const auto &task : tasks)
        titles.append(task->title());
    return titles;
}

} // namespace

// The transfer sheet and the panel's badge over the tasks of all tabs.
class TestTransferSheet : public QObject {
    Q_OBJECT

    ObservableList<std::shared_ptr<FileManager>> tasks;
    std::unique_ptr<QWidget> host;
    TransferSheet *sheet = nullptr;

    QPoint buttonCentre(int row, int slot) const
    {
        const QRect rect = sheet->listView()->visualRect(sheet->listModel()->index(row));
        return TransferRowDelegate::buttonRect(rect.adjusted(4, 2, -4, -2), slot).center();
    }

private Q_SLOTS:
    void init()
    {
        tasks.clear();
        host = std::make_unique<QWidget>();
        host->resize(360, 640);
        sheet = new TransferSheet(tasks, host.get());
        host->show();
        sheet->setShown(true);
        QTRY_COMPARE(sheet->geometry().bottom(), host->rect().bottom());
    }
    void cleanup()
    {
        host.reset();
        tasks.clear();
    }

    // A file below 1 KiB shows its bytes, never a kilobyte it does not have; from 1 KiB
    // on, and while the size is not known, the kilobyte figures.
    void progressFigures_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("16 bytes done") << qint64(16) << qint64(16) << "16 B/16 B";
        QTest::newRow("16 bytes starting") << qint64(0) << qint64(16) << "0 B/16 B";
        QTest::newRow("empty file") << qint64(0) << qint64(0) << "0 B/0 B";
        QTest::newRow("1023 bytes") << qint64(1023) << qint64(1023) << "1023 B/1023 B";
        QTest::newRow("1 KiB") << qint64(1024) << qint64(1024) << "1kb/1kb";
        QTest::newRow("1536 of 2048") << qint64(1536) << qint64(2048) << "2kb/2kb";
        QTest::newRow("size not known") << qint64(0) << qint64(-1) << "1kb/1kb";
    }
    void progressFigures()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(TransferRowDelegate::progressText(done, total), text);
    }

    // "清空已完成的任务" removes the done tasks and keeps every other, failed ones included.
    void clearDoneKeepsTheRest()
    {
        for (const auto &[name, status] : std::initializer_list<std::pair<const char *, int>>{
                 {"created", FileManager::Created}, {"done1", FileManager::Done}, {"running", FileManager::Running}, {"paused", FileManager::Paused}, {"done2", FileManager::Done}, {"packing", FileManager::Compressing}, {"failed", FileManager::Failed}})
            tasks.append(sheetTask(QLatin1String(name), FileManager::Download, status));
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("当前任务数量: 7"));
        sheet->findChild<QToolButton *>(QStringLiteral("sftpClearDoneButton"))->click();
        QCOMPARE(sheetTitles(tasks), (QStringList{"created", "running", "paused", "packing", "failed"}));
        QCOMPARE(sheet->countLabel()->text(), QStringLiteral("当前任务数量: 5"));
        QCOMPARE(sheet->listModel()->rowCount(), 5);
    }

    // The badge counts the unfinished tasks of the whole list (every tab's) and hides at 0.
    void badgeCountsUnfinished()
    {
        QToolButton button(host.get());
        TransferBadge badge(tasks, &button);
        QVERIFY(!badge.isVisibleTo(&button));
        const auto a = sheetTask(QStringLiteral("a"), FileManager::Upload, FileManager::Running);
        const auto b = sheetTask(QStringLiteral("b"), FileManager::Download, FileManager::Failed);
        tasks.append(a);
        tasks.append(b);
        QCOMPARE(badge.text(), QStringLiteral("2"));
        QVERIFY(badge.isVisibleTo(&button));
        a->status.set(FileManager::Done);
        QCOMPARE(badge.text(), QStringLiteral("1"));
        b->status.set(FileManager::Done);
        QCOMPARE(badge.count(), 0);
        QVERIFY(!badge.isVisibleTo(&button));
    }

    // The row's cancel button takes the row away at once and stops the task; the pause
    // button of an upload flips it only when it has a writer.
    void rowButtons()
    {
        const auto up = sheetTask(QStringLiteral("up"), FileManager::Upload, FileManager::Running);
        const auto down = sheetTask(QStringLiteral("down"), FileManager::Download, FileManager::Running);
        tasks.append(up);
        tasks.append(down);
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, buttonCentre(0, 1));
        QCOMPARE(up->status.value(), int(FileManager::Running)); // no writer yet
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, buttonCentre(1, 0));
        QCOMPARE(sheetTitles(tasks), QStringList{"up"});
        QCOMPARE(down->status.value(), int(FileManager::Cancelled));
    }

    // A finished download's folder button shows its file; a running one has none.
    void revealOnlyWhenDone()
    {
        QStringList revealed;
        sheet->revealer = [&](const QString &path) { revealed.append(path); };
        const auto running = sheetTask(QStringLiteral("r"), FileManager::Download, FileManager::Running);
        const auto done = sheetTask(QStringLiteral("d"), FileManager::Download, FileManager::Done);
        running->localPath = QStringLiteral("/dl/r");
        done->localPath = QStringLiteral("/dl/d");
        tasks.append(running);
        tasks.append(done);
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, buttonCentre(0, 1));
        QTest::mouseClick(sheet->listView()->viewport(), Qt::LeftButton, {}, buttonCentre(1, 1));
        QCOMPARE(revealed, QStringList{"/dl/d"});
    }

    // Slides down out of the panel when hidden.
    void slidesAway()
    {
        sheet->setShown(false);
        QTRY_VERIFY(!sheet->isVisible());
        sheet->setShown(true);
        QVERIFY(sheet->isVisible());
        QTRY_COMPARE(sheet->geometry().bottom(), host->rect().bottom());
    }
};

QTEST_MAIN(TestTransferSheet)
#include "tst_transfersheet.moc"
