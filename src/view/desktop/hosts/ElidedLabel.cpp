#include "ElidedLabel.h"

#include <QResizeEvent>

namespace tavrix {

ElidedLabel::ElidedLabel(const QString &text, bool tooltip, QWidget *parent)
    : QLabel(parent)
    , m_tooltip(tooltip)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    // Live figures set the same texts again and again; the elision stands as it was.
    if (text == m_fullText)
        return;
    m_fullText = text;
    if (m_tooltip)
        setToolTip(text);
    elide();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    setText(fontMetrics().elidedText(m_fullText, Qt::ElideRight, std::max(0, width())));
}

} // namespace tavrix
