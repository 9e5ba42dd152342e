#include "platform/terminal/TerminalModel.h"
#include "view/desktop/term/widgets/TerminalRenderer.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <tuple>

using namespace tavrix;

// Paints one line of a real terminal model into an image and reads back the pixels.
class TestTerminalRenderer : public QObject {
    Q_OBJECT

    struct Painted {
        QImage image;
        TerminalRenderer renderer;
    };

    static std::unique_ptr<Painted> paint(bool dark, QByteArrayView output, TerminalRenderer::LineDecor decor = {})
    {
        auto painted = std::make_unique<Painted>();
        TerminalRenderer &renderer = painted->renderer;
        renderer.setTheme(TerminalTheme::standard(dark));
        renderer.setTextStyle(TerminalTextStyle{});
        TerminalModel model(20, 3);
        model.write(output);
        std::vector<TerminalCell> cells;
        model.readLine(0, cells);
        painted->image = QImage(renderer.columnX(20), renderer.rowY(1), QImage::Format_ARGB32_Premultiplied);
        QColor back = renderer.theme().background;
        back.setAlpha(255);
        painted->image.fill(back);
        QPainter painter(&painted->image);
        renderer.paintLine(painter, cells, 0, 0, int(cells.size()), decor);
        return painted;
    }

    // The WCAG contrast ratio of two opaque colours.
    static double luminance(const QColor &c)
    {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    }
    static double contrast(const QColor &a, const QColor &b)
    {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

    // How many pixels inside the cell span are (near) the colour.
    static int pixelsNear(const Painted &painted, int fromCol, int toCol, const QColor &color, int tolerance = 24)
    {
        const QRect area = painted.renderer.cellRect(fromCol, 0, toCol - fromCol);
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor p = painted.image.pixelColor(x, y);
                if (std::abs(p.red() - color.red()) <= tolerance && std::abs(p.green() - color.green()) <= tolerance
                    && std::abs(p.blue() - color.blue()) <= tolerance)
                    ++count;
            }
        return count;
    }
    static int cellPixels(const Painted &painted, int fromCol, int toCol)
    {
        const QRect area = painted.renderer.cellRect(fromCol, 0, toCol - fromCol);
        return area.width() * area.height();
    }

private Q_SLOTS:
    void themes_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void selectionColoursAreReadable_data() { themes_data(); }
    void selectionColoursAreReadable()
    {
        QFETCH(bool, dark);
        const TerminalTheme theme = TerminalTheme::standard(dark);
        QCOMPARE(theme.selection.alpha(), 255);
        QCOMPARE(theme.selectionForeground.alpha(), 255);
        QVERIFY2(contrast(theme.selectionForeground, theme.selection) >= 4.5,
                 qPrintable(QString::number(contrast(theme.selectionForeground, theme.selection))));
    }

    // Selected text is drawn in the selection's own foreground on its background, not
    // dimmed under a tint; unselected neighbours keep their colours.
    void selectedTextIsPaintedInTheSelectionColours_data() { themes_data(); }
    void selectedTextIsPaintedInTheSelectionColours()
    {
        QFETCH(bool, dark);
        TerminalRenderer::LineDecor decor;
        decor.selectionFrom = 2;
        decor.selectionTo = 5;
        const auto painted = paint(dark, "HHHHHHH", decor);
        const TerminalTheme &theme = painted->renderer.theme();
        QColor back = theme.background;
        back.setAlpha(255);
        // The selection's background fills the selected cells around the glyphs, and its
        // text colour is there, in the glyphs' stems.
        QVERIFY(pixelsNear(*painted, 2, 5, theme.selection, 0) > cellPixels(*painted, 2, 5) / 3);
        QVERIFY(pixelsNear(*painted, 2, 5, theme.selectionForeground, 8) > 0);
        QCOMPARE(pixelsNear(*painted, 2, 5, back, 0), 0);
        // Outside it nothing of the selection.
        QCOMPARE(pixelsNear(*painted, 0, 2, theme.selection, 0), 0);
        QCOMPARE(pixelsNear(*painted, 5, 7, theme.selection, 0), 0);
        QVERIFY(pixelsNear(*painted, 0, 2, back, 0) > cellPixels(*painted, 0, 2) / 3);
    }

    // X, reverse 你好, Y, space, red 你好, space, Z: each wide character's background covers
    // both its cells, in both modes.
    void wideCharactersArePaintedOverBothCells_data() { themes_data(); }
    void wideCharactersArePaintedOverBothCells()
    {
        QFETCH(bool, dark);
        const auto painted = paint(dark, "X\x1b[7m\xe4\xbd\xa0\xe5\xa5\xbd\x1b[0mY \x1b[41m\xe4\xbd\xa0\xe5\xa5\xbd\x1b[0m Z");
        const TerminalTheme &theme = painted->renderer.theme();
        // Reverse video: the background is the default foreground, on the right cells too.
        QColor reversed = theme.foreground;
        reversed.setAlpha(255);
        QColor back = theme.background;
        back.setAlpha(255);
        QColor blended = QColor::fromRgbF(theme.foreground.redF() * theme.foreground.alphaF()
                                              + back.redF() * (1 - theme.foreground.alphaF()),
                                          theme.foreground.greenF() * theme.foreground.alphaF()
                                              + back.greenF() * (1 - theme.foreground.alphaF()),
                                          theme.foreground.blueF() * theme.foreground.alphaF()
                                              + back.blueF() * (1 - theme.foreground.alphaF()));
        const QColor red = theme.ansi[1];
        for (const auto &[from, to, colour, what] :
             {std::tuple{1, 2, blended, "reverse, left cell of 你"}, std::tuple{2, 3, blended, "reverse, right cell of 你"},
              std::tuple{3, 4, blended, "reverse, left cell of 好"}, std::tuple{4, 5, blended, "reverse, right cell of 好"},
              std::tuple{7, 8, red, "red, left cell of 你"}, std::tuple{8, 9, red, "red, right cell of 你"},
              std::tuple{9, 10, red, "red, left cell of 好"}, std::tuple{10, 11, red, "red, right cell of 好"}}) {
            const int coloured = pixelsNear(*painted, from, to, colour, 3);
            QVERIFY2(coloured > cellPixels(*painted, from, to) / 3,
                     qPrintable(QStringLiteral("%1: %2 of %3").arg(QString::fromUtf8(what)).arg(coloured).arg(cellPixels(*painted, from, to))));
            // The red cells' glyphs are in the foreground: no page background shows through.
            if (colour == red)
                QVERIFY2(pixelsNear(*painted, from, to, back, 0) == 0, what);
        }
        // In reverse video the glyph is drawn in the background colour: its right half is
        // there, not lost in an unpainted cell.
        QVERIFY(pixelsNear(*painted, 2, 3, back, 40) > 0);
        QVERIFY(pixelsNear(*painted, 4, 5, back, 40) > 0);
        // Neighbours stay unpainted.
        QVERIFY(pixelsNear(*painted, 5, 7, back, 0) > cellPixels(*painted, 5, 7) / 3);
        QVERIFY(pixelsNear(*painted, 11, 13, back, 0) > cellPixels(*painted, 11, 13) / 3);
    }
};

QTEST_MAIN(TestTerminalRenderer)
#include "tst_terminalrenderer.moc"
