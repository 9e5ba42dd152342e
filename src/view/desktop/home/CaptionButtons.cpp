/*
 * Lays out the caption buttons and makes them act on whatever window holds them. Their look
 * depends on two values, the dark flag and whether the window is maximised, and refresh is the one
 * place that turns these into icons, colours and the tooltip. Nothing here listens for changes of
 * the window's state, so whoever maximises or restores it by other means must call refresh.
 */
#include "CaptionButtons.h"

#include "view/common/PaintedIcon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QWindow>

namespace tavrix {

namespace {

enum class Glyph { Minimize,
                   Maximize,
                   Restore,
                   Close };

QIcon glyphIcon(Glyph glyph, const QColor &color)
{
    return paintedIcon(
        20,
        [glyph, &color](QPainter &p) {
            p.setPen(QPen(color, 1.2));
            switch (glyph) {
            case Glyph::Minimize:
                // Half coordinates put the thin pen on the middle of a pixel: 10.5 is the centre
                // of row 10, so at scale 1 the line stays sharp.
                p.drawLine(QPointF(5, 10.5), QPointF(15, 10.5));
                break;
            case Glyph::Maximize:
                p.drawRect(QRectF(5.5, 5.5, 9, 9));
                break;
            case Glyph::Restore:
                p.drawRect(QRectF(5.5, 7.5, 7, 7));
                // Draws only the visible part of the rear square, which sits 2 to the right of and
                // 2 above the front one, starting and ending on the front square's edges.
                p.drawPolyline(QPolygonF({QPointF(7.5, 7.5), QPointF(7.5, 5.5), QPointF(14.5, 5.5), QPointF(14.5, 12.5),
                                          QPointF(12.5, 12.5)}));
                break;
            case Glyph::Close:
                p.drawLine(QPointF(5.5, 5.5), QPointF(14.5, 14.5));
                p.drawLine(QPointF(14.5, 5.5), QPointF(5.5, 14.5));
                break;
            }
        },
        {2.0});
}

QToolButton *makeButton(QWidget *parent, const QString &name)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    // Three buttons of 46 fill the box width of 138 exactly, as the row has neither margins nor
    // spacing.
    b->setFixedSize(46, 30);
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    // Clicking a caption button must not take the keyboard focus from the window's content.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

} // namespace

CaptionButtons::CaptionButtons(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("captionButtons"));
    setFixedSize(BoxWidth, BoxHeight);
    m_minimize = makeButton(this, QStringLiteral("captionMinimize"));
    m_maximize = makeButton(this, QStringLiteral("captionMaximize"));
    m_close = makeButton(this, QStringLiteral("captionClose"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_minimize);
    row->addWidget(m_maximize);
    row->addWidget(m_close);

    connect(m_minimize, &QToolButton::clicked, this, [this] {
        // Looked up at each click, so the buttons follow the widget into whichever window it sits
        // in by then.
        QWidget *w = window();
        if (w->isMinimized())
            w->showNormal();
        else
            w->showMinimized();
    });
    connect(m_maximize, &QToolButton::clicked, this, [this] {
        QWidget *w = window();
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
        // Swaps the middle glyph right away instead of at the next refresh from outside.
        refresh();
    });
    connect(m_close, &QToolButton::clicked, this, [this] { window()->close(); });
    refresh();
}

void CaptionButtons::setDarkStyle(bool dark)
{
    m_dark = dark;
    refresh();
}

void CaptionButtons::refresh()
{
    const bool maximized = window() && window()->isMaximized();
    // m_shown starts empty and an empty optional equals no pair, so the constructor's call always
    // gets past this test.
    if (m_shown == std::pair(m_dark, maximized))
        return;
    m_shown = std::pair(m_dark, maximized);
    const QColor fg = m_dark ? QColor(0xFFE8EAED) : QColor(0xFF202124);
    const QString hover = m_dark ? QStringLiteral("rgba(255,255,255,0.10)") : QStringLiteral("rgba(0,0,0,0.08)");
    const QString base = QStringLiteral("QToolButton { border: none; background: transparent; }"
                                        "QToolButton:hover { background: %1; }")
                             .arg(hover);
    m_minimize->setStyleSheet(base);
    m_maximize->setStyleSheet(base);
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                          "QToolButton:hover { background: #E81123; }"));
    m_minimize->setIcon(glyphIcon(Glyph::Minimize, fg));
    m_maximize->setIcon(glyphIcon(maximized ? Glyph::Restore : Glyph::Maximize, fg));
    m_maximize->setToolTip(maximized ? QStringLiteral("还原") : QStringLiteral("最大化"));
    m_close->setIcon(glyphIcon(Glyph::Close, fg));
}

} // namespace tavrix
