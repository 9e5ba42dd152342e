#include "view/common/FocusReturn.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace tavrix;

// The focus going back to the widget that had it when a panel opened, whichever way the
// panel ends, and staying where the user put it meanwhile.
class TestFocusReturn : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    QLineEdit *terminal = nullptr;
    QPushButton *plus = nullptr;
    QLineEdit *elsewhere = nullptr;

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        auto *layout = new QVBoxLayout(window.get());
        // "+" first: the next control in the chain after a closing panel.
        plus = new QPushButton(QStringLiteral("+"));
        plus->setFocusPolicy(Qt::StrongFocus);
        terminal = new QLineEdit;
        elsewhere = new QLineEdit;
        layout->addWidget(plus);
        layout->addWidget(terminal);
        layout->addWidget(elsewhere);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        terminal->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), terminal);
    }
    void cleanup() { window.reset(); }

    void endings_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("userMovedFocus");
        QTest::addColumn<QString>("expected");
        QTest::newRow("hidden") << 0 << false << "terminal";
        QTest::newRow("deleted") << 1 << false << "terminal";
        QTest::newRow("deleted later") << 2 << false << "terminal";
        QTest::newRow("hidden, user clicked elsewhere first") << 0 << true << "elsewhere";
        QTest::newRow("deleted, user clicked elsewhere first") << 1 << true << "elsewhere";
    }
    void endings()
    {
        QFETCH(int, ending);
        QFETCH(bool, userMovedFocus);
        QFETCH(QString, expected);
        QPointer<QWidget> panel = new QWidget(window.get());
        auto *field = new QLineEdit(panel);
        panel->setGeometry(100, 100, 200, 100);
        FocusReturn::watch(panel);
        panel->show();
        field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), field);
        if (userMovedFocus)
            elsewhere->setFocus();

        if (ending == 0)
            panel->hide();
        else if (ending == 1)
            delete panel.data();
        else
            panel->deleteLater();
        QTRY_VERIFY(ending == 0 || !panel);
        QWidget *want = expected == QLatin1String("terminal") ? terminal : elsewhere;
        QCOMPARE(QApplication::focusWidget(), want);
        if (panel)
            delete panel.data();
    }

    // The target has gone while the panel was open: nothing to give back, nothing breaks.
    void targetGoneFirst()
    {
        auto *panel = new QWidget(window.get());
        auto *field = new QLineEdit(panel);
        FocusReturn::watch(panel, terminal);
        panel->show();
        field->setFocus();
        delete terminal;
        terminal = nullptr;
        panel->hide();
        delete panel;
        QWidget *now = QApplication::focusWidget();
        QVERIFY(!now || now->window() == window.get());
    }

    // A menu that has the application's focus is not the window's focus: the window's
    // own focus widget is the one to return to.
    void focusInSkipsPopups()
    {
        QCOMPARE(FocusReturn::focusIn(window.get()), terminal);
        QWidget popup(nullptr, Qt::Popup);
        auto *item = new QLineEdit(&popup);
        popup.show();
        item->setFocus();
        QCOMPARE(FocusReturn::focusIn(window.get()), terminal);
    }
};

QTEST_MAIN(TestFocusReturn)
#include "tst_focusreturn.moc"
