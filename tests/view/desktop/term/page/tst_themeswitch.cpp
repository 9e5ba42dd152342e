#include "PageTestFixture.h"
#include "core/common/theme/CustomAppTheme.h"
#include "view/common/AppContext.h"
#include "view/common/BreathingIcon.h"
#include "view/desktop/term/SupervisoryControl.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/term_tab/TermTab.h"
#include "view/desktop/term/widgets/TerminalView.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

#include <cmath>

using namespace tavrix;
using namespace tavrix::test;

// A theme switched while the terminal page is open: the strip's buttons, the status bar's
// icons and figures and the terminal itself take the new theme's colours, so none of them
// is left in a colour that vanishes on the new background.
class TestThemeSwitch : public QObject {
    Q_OBJECT

    PageTestFixture fixture;

    // What the program does when the user picks a theme.
    static void switchTo(const AppTheme &theme)
    {
        AppContext::applyToApplication(theme);
        QCoreApplication::processEvents();
    }

    // Relative luminance as the contrast rules of WCAG define it.
    static qreal luminance(const QColor &c)
    {
        const auto linear = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    }

    // A colour as it shows over the background (its alpha blended in).
    static QColor over(const QColor &ink, const QColor &background)
    {
        const qreal a = ink.alphaF();
        return QColor::fromRgbF(float(ink.redF() * a + background.redF() * (1 - a)),
                                float(ink.greenF() * a + background.greenF() * (1 - a)),
                                float(ink.blueF() * a + background.blueF() * (1 - a)));
    }

    // At least the 3:1 that WCAG asks of icons and controls against what is around them.
    // The theme's grey for hints and empty states reaches 2.7:1 on white, so texts are held
    // to a little less; a colour left from the other theme stays near 1:1 either way.
    static bool standsOut(const QColor &ink, const QColor &background, qreal ratio = 3.0)
    {
        const qreal a = luminance(over(ink, background)) + 0.05;
        const qreal b = luminance(background) + 0.05;
        return std::max(a, b) / std::min(a, b) >= ratio;
    }
    static constexpr qreal TextRatio = 2.5;

    // The pixels of the widget as the window shows it that stand out from the background.
    int inkPixels(QWidget *widget, const QColor &background)
    {
        const QImage shot = fixture.window->grab(QRect(widget->mapTo(fixture.window, QPoint()), widget->size())).toImage();
        int ink = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                if (standsOut(shot.pixelColor(x, y), background))
                    ++ink;
            }
        }
        return ink;
    }

    // The share of the widget's pixels, as the window shows it, in that colour.
    double sharePainted(QWidget *widget, const QColor &colour)
    {
        const QImage shot = fixture.window->grab(QRect(widget->mapTo(fixture.window, QPoint()), widget->size())).toImage();
        qint64 same = 0;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green())
                        + std::abs(c.blue() - colour.blue())
                    <= 6)
                    ++same;
            }
        }
        return shot.isNull() ? 1.0 : double(same) / (double(shot.width()) * shot.height());
    }

    // The strongest colour of an icon's picture: its ink.
    static QColor inkOf(const QPixmap &picture)
    {
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > ink.alpha())
                    ink = c;
            }
        }
        return ink;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(LogicTestFixture::prepareProcess()); }
    void init() { QVERIFY(fixture.start()); }
    void cleanup()
    {
        fixture.stop();
        switchTo(CustomAppTheme::darkTheme());
    }

    void thePageFollowsTheSwitch_data()
    {
        QTest::addColumn<bool>("startDark");
        QTest::newRow("dark to light") << true;
        QTest::newRow("light to dark") << false;
    }
    void thePageFollowsTheSwitch()
    {
        QFETCH(bool, startDark);
        switchTo(startDark ? CustomAppTheme::darkTheme() : CustomAppTheme::lightTheme());
        fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        TermPage *page = fixture.makePage();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window));

        const AppTheme theme = startDark ? CustomAppTheme::lightTheme() : CustomAppTheme::darkTheme();
        switchTo(theme);
        const QColor background = theme.background;

        // The strip's "<" and "+" as drawn in the window.
        for (const char *name : {"menuToggle", "quickConnectButton"}) {
            auto *button = page->mainTab()->findChild<QToolButton *>(QString::fromLatin1(name));
            QVERIFY2(button && button->isVisible(), name);
            QTRY_VERIFY2(inkPixels(button, background) >= 6, name);
        }

        SupervisoryControl *bar = page->supervisoryControl();
        QVERIFY(bar);
        const QList<QToolButton *> buttons = bar->findChildren<QToolButton *>();
        QVERIFY(buttons.size() >= 4);
        for (QToolButton *button : buttons) {
            const QByteArray name = button->objectName().toLatin1();
            QVERIFY2(standsOut(inkOf(button->icon().pixmap(16, 16)), background), name.constData());
            if (button->isVisible())
                QTRY_VERIFY2(inkPixels(button, background) >= 6, name.constData());
        }
        int icons = 0;
        for (QLabel *label : bar->findChildren<QLabel *>()) {
            if (!label->pixmap().isNull()) {
                ++icons;
                QVERIFY2(standsOut(inkOf(label->pixmap()), background), "status icon");
            } else {
                label->ensurePolished();
                const QByteArray name = label->objectName().toLatin1();
                QVERIFY2(standsOut(label->palette().color(QPalette::WindowText), background, TextRatio),
                         name.constData());
            }
        }
        QCOMPARE(icons, 5); // processor, memory, disk and the two rates
        for (BreathingIcon *icon : bar->findChildren<BreathingIcon *>()) {
            QVERIFY2(standsOut(icon->currentColor(), background), icon->objectName().toLatin1().constData());
            QTRY_VERIFY2(inkPixels(icon, background) >= 6, icon->objectName().toLatin1().constData());
        }

        // The terminal's own colours follow the theme's mode.
        auto *view = page->findChild<TerminalView *>(QStringLiteral("terminalView"));
        QVERIFY(view);
        QCOMPARE(view->theme().background, TerminalTheme::standard(theme.dark).background);
        QCOMPARE(view->theme().foreground, TerminalTheme::standard(theme.dark).foreground);
    }

    // The side panel stays open through the switch: its views take the new colours too.
    void theSidePanelFollowsTheSwitch_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("startDark");
        QTest::newRow("monitoring, dark to light") << 0 << true;
        QTest::newRow("monitoring, light to dark") << 0 << false;
        QTest::newRow("SFTP files, dark to light") << 1 << true;
        QTest::newRow("SFTP files, light to dark") << 1 << false;
        QTest::newRow("command snippets, dark to light") << 2 << true;
        QTest::newRow("command snippets, light to dark") << 2 << false;
    }
    void theSidePanelFollowsTheSwitch()
    {
        QFETCH(int, index);
        QFETCH(bool, startDark);
        const AppTheme before = startDark ? CustomAppTheme::darkTheme() : CustomAppTheme::lightTheme();
        const AppTheme after = startDark ? CustomAppTheme::lightTheme() : CustomAppTheme::darkTheme();
        switchTo(before);
        fixture.tab(TermLogic::MainRow, QStringLiteral("a"));
        fixture.term->state->rightPanelIndex.set(index);
        fixture.term->state->rightPanelWidth.set(TermState::RightPanelOpenWidth);
        TermPage *page = fixture.makePage();
        QVERIFY(QTest::qWaitForWindowExposed(fixture.window));
        QWidget *panel = page->rightPanelContent();
        QVERIFY(panel);
        QTRY_VERIFY(panel->isVisible() && panel->width() >= 200);

        switchTo(after);
        // Next to nothing of the panel is left in the old background.
        QTRY_VERIFY2(sharePainted(panel, before.background) < 0.1, qPrintable(panel->objectName()));
        for (QToolButton *button : panel->findChildren<QToolButton *>()) {
            if (!button->isVisibleTo(panel) || button->icon().isNull())
                continue;
            const QByteArray name = button->objectName().toLatin1();
            QVERIFY2(standsOut(inkOf(button->icon().pixmap(18, 18)), after.background), name.constData());
        }
        for (QLabel *label : panel->findChildren<QLabel *>()) {
            if (!label->pixmap().isNull()) {
                // Pictures of empty states are in the hint grey, as their texts are.
                QVERIFY2(standsOut(inkOf(label->pixmap()), after.background, TextRatio),
                         qPrintable(label->objectName()));
                continue;
            }
            if (!label->isVisibleTo(panel) || label->text().isEmpty())
                continue;
            label->ensurePolished();
            QVERIFY2(standsOut(label->palette().color(QPalette::WindowText), after.background, TextRatio),
                     qPrintable(label->text()));
        }
    }
};

QTEST_MAIN(TestThemeSwitch)
#include "tst_themeswitch.moc"
