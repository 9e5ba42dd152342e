#include "view/common/Blur.h"

#include <QPainter>
#include <QtTest>

using namespace tavrix;

// The backdrop blur: the picture keeps its size and pixel ratio, and its softness counts in
// logical pixels, so a high-density screen shows the same blur.
class TestBlur : public QObject {
    Q_OBJECT

    // Black on the left half, white on the right, 200 x 100 logical pixels.
    static QPixmap edge(qreal ratio)
    {
        QPixmap pm(QSize(200, 100) * ratio);
        pm.setDevicePixelRatio(ratio);
        pm.fill(Qt::white);
        QPainter p(&pm);
        p.fillRect(QRectF(0, 0, 100, 100), Qt::black);
        return pm;
    }

    // How many logical pixels of the middle row lie between nearly black and nearly white.
    static double softWidth(const QPixmap &pm)
    {
        const QImage image = pm.toImage();
        const int y = image.height() / 2;
        int soft = 0;
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            if (grey > 25 && grey < 230)
                ++soft;
        }
        return soft / pm.devicePixelRatio();
    }

private Q_SLOTS:
    void nullStaysNull() { QVERIFY(gaussianBlurred(QPixmap(), 5).isNull()); }

    void keepsSizeAndRatio_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::newRow("1x") << 1.0;
        QTest::newRow("2x") << 2.0;
    }

    void keepsSizeAndRatio()
    {
        QFETCH(qreal, ratio);
        const QPixmap source = edge(ratio);
        const QPixmap out = gaussianBlurred(source, 5);
        QCOMPARE(out.size(), source.size());
        QCOMPARE(out.devicePixelRatio(), ratio);
        // Far from the edge the picture is unchanged; at the edge it is grey.
        const QImage image = out.toImage();
        const int y = image.height() / 2;
        QVERIFY(qGray(image.pixel(int(50 * ratio), y)) < 10);
        QVERIFY(qGray(image.pixel(int(150 * ratio), y)) > 245);
        const int atEdge = qGray(image.pixel(int(100 * ratio), y));
        QVERIFY2(atEdge > 60 && atEdge < 200, qPrintable(QString::number(atEdge)));
    }

    void softnessCountsInLogicalPixels()
    {
        const double low = softWidth(gaussianBlurred(edge(1), 5));
        const double high = softWidth(gaussianBlurred(edge(2), 5));
        QVERIFY2(low >= 6, qPrintable(QString::number(low)));
        QVERIFY2(qAbs(high - low) <= low * 0.3, qPrintable(QStringLiteral("%1 vs %2").arg(low).arg(high)));
    }
};

QTEST_MAIN(TestBlur)
#include "tst_blur.moc"
