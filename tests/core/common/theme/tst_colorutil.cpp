/*
 * Checks the two colour helpers, adjustColorBrightness() and withOpacity(), and some values of the
 * light and dark themes. Results are compared within small tolerances where a colour passes
 * through HSL or a fractional alpha, and exactly elsewhere.
 */
#include "core/common/theme/ColorUtil.h"
#include "core/common/theme/CustomAppTheme.h"

#include <QtTest>

using namespace tavrix;

class TestColorUtil : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void brightness_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("lightness");
        QTest::newRow("white by 0.9 is light grey") << QColor(Qt::white) << 0.9 << 0.9;
        // The lightness is (0xE0 + 0xA0) / 2 / 255, about 0.753; doubled it is about 1.506, which
        // is held at 1.0.
        QTest::newRow("light colour doubled clamps to white") << QColor(0xFFA0C0E0) << 2.0 << 1.0;
        QTest::newRow("black stays black") << QColor(Qt::black) << 1.5 << 0.0;
        // 0x80 / 255 is about 0.502, and half of that about 0.251.
        QTest::newRow("mid grey halved") << QColor(0xFF808080) << 0.5 << 0.2509;
    }
    void brightness()
    {
        QFETCH(QColor, color);
        QFETCH(double, factor);
        QFETCH(double, lightness);
        const QColor out = adjustColorBrightness(color, factor);
        QVERIFY2(qAbs(out.lightnessF() - lightness) < 0.01, qPrintable(QString::number(out.lightnessF())));
        QCOMPARE(out.alpha(), color.alpha());
    }

    void keepsHueAndAlpha()
    {
        // 0.4 × 1.2 = 0.48 stays below 1, so no clamping to white can wipe out the hue and
        // saturation compared below.
        QColor c = QColor::fromHslF(0.6f, 0.7f, 0.4f, 0.5f);
        const QColor out = adjustColorBrightness(c, 1.2).toHsl();
        QVERIFY(qAbs(out.hslHueF() - 0.6) < 0.01);
        QVERIFY(qAbs(out.hslSaturationF() - 0.7) < 0.02);
        QVERIFY(qAbs(out.alphaF() - 0.5) < 0.01);
    }

    // Only the alpha changes, whatever it was before.
    void opacityReplacesAlphaOnly()
    {
        // The starting alpha is 64 / 255, about 0.25; multiplying it by 0.3 instead of replacing
        // it would give about 0.075 and fail.
        const QColor base = QColor::fromRgb(0x21, 0x96, 0xF3, 0x40);
        const QColor out = withOpacity(base, 0.3);
        // rgb() leaves the alpha out, so this compares the three colour channels alone.
        QCOMPARE(out.rgb(), base.rgb());
        QVERIFY(qAbs(out.alphaF() - 0.3) < 0.001);
        QCOMPARE(withOpacity(base, 1.0).alpha(), 255);
    }

    void themesFollowTheirTable()
    {
        const AppTheme light = CustomAppTheme::lightTheme();
        const AppTheme dark = CustomAppTheme::darkTheme(QStringLiteral("Other Sans"));
        QCOMPARE(light.primary, QColor(0xFF2B64F6));
        QCOMPARE(dark.background, QColor(0xFF141718));
        QCOMPARE(dark.error, QColor(0xFFCF6679));
        QCOMPARE(light.error, QColor(0xFFB00020));
        QCOMPARE(light.fontFamily, QStringLiteral("Noto Sans CJK SC"));
        QVERIFY(dark.styleSheet().contains(QStringLiteral("\"Other Sans\"")));
    }
};

QTEST_GUILESS_MAIN(TestColorUtil)
#include "tst_colorutil.moc"
