#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/home/CaptionButtons.h"
#include "view/desktop/home/HomePage.h"
#include "view/desktop/home/WindowFrame.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace tavrix;

class TestHomePage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void edges_data()
    {
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<int>("edges");
        QTest::newRow("inside") << QPoint(600, 400) << 0;
        QTest::newRow("left") << QPoint(3, 400) << int(Qt::LeftEdge);
        QTest::newRow("right") << QPoint(1296, 400) << int(Qt::RightEdge);
        QTest::newRow("top") << QPoint(600, 7) << int(Qt::TopEdge);
        QTest::newRow("just inside top") << QPoint(600, 8) << 0;
        QTest::newRow("bottom") << QPoint(600, 795) << int(Qt::BottomEdge);
        QTest::newRow("top-left corner") << QPoint(2, 2) << int(Qt::TopEdge | Qt::LeftEdge);
        QTest::newRow("bottom-right corner") << QPoint(1299, 799) << int(Qt::BottomEdge | Qt::RightEdge);
    }
    void edges()
    {
        QFETCH(QPoint, pos);
        QFETCH(int, edges);
        QCOMPARE(int(WindowFrame::edgesAt(QSize(1300, 800), pos)), edges);
    }

    void closeAsksFirstAndCancelKeepsTheWindow()
    {
        HomePage page(new QLabel(QStringLiteral("内容")));
        page.resize(1300, 800);
        page.show();
        AppContext::setMainWindow(&page);
        QCOMPARE(page.caption()->geometry(), QRect(1300 - 138, 0, 138, 30));

        QVERIFY(!page.close());
        QVERIFY(page.isVisible());
        QCOMPARE(page.openConfirmations().size(), 1);
        auto *title = page.openConfirmations().first()->findChild<QLabel *>(QStringLiteral("closeConfirmTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("确定要退出Tavrix吗？"));

        // A second request opens a second dialog above the first.
        page.close();
        QCOMPARE(page.openConfirmations().size(), 2);
        for (BlurredDialog *d : page.openConfirmations())
            d->findChild<QPushButton *>(QStringLiteral("closeConfirmCancel"))->click();
        QTRY_COMPARE(page.openConfirmations().size(), 0);
        QVERIFY(page.isVisible());
    }

    void confirmRunsThePreparationThenQuits()
    {
        HomePage page(new QLabel(QStringLiteral("内容")));
        page.resize(1300, 800);
        page.show();
        AppContext::setMainWindow(&page);
        int prepared = 0;
        page.setQuitPreparation([&prepared]() -> QCoro::Task<void> {
            ++prepared;
            throw std::runtime_error("upload failed"); // must not stop the quit
            co_return;
        });
        QSignalSpy quit(&page, &HomePage::quitRequested);
        page.close();
        page.openConfirmations().first()->findChild<QPushButton *>(QStringLiteral("closeConfirmOk"))->click();
        QCOMPARE(quit.size(), 1);
        QCOMPARE(prepared, 1);
        // Once quitting, a close request goes through.
        QVERIFY(page.close());
    }

    void maximiseButtonTogglesAndFollowsTheWindow()
    {
        HomePage page(new QLabel);
        page.resize(1300, 800);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.caption()->maximizeButton()->click();
        QTRY_VERIFY(page.isMaximized());
        QCOMPARE(page.caption()->maximizeButton()->toolTip(), QStringLiteral("还原"));
        page.showNormal();
        QTRY_COMPARE(page.caption()->maximizeButton()->toolTip(), QStringLiteral("最大化"));
    }
};

QTEST_MAIN(TestHomePage)
#include "tst_homepage.moc"
