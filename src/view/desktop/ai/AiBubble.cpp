/*
 * Shows Markdown in a rounded, translucent bubble just large enough for its text. New text and a
 * theme switch go through render(), which fills the document again, restyles its code and links
 * and ends in fit(); a new maximum width needs fit() alone. There the inner view and the bubble
 * both get fixed sizes, so a change to the document has to be followed by fit() or the text may be
 * cut off.
 */
#include "AiBubble.h"

#include "view/common/AppContext.h"
#include "view/common/GithubMarkdown.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cmath>

namespace tavrix {

AiBubble::AiBubble(bool question, QWidget *parent)
    : QWidget(parent)
    , m_question(question)
    , m_view(new QTextEdit(this))
{
    setObjectName(question ? QStringLiteral("aiQuestionBubble") : QStringLiteral("aiAnswerBubble"));
    m_view->setObjectName(QStringLiteral("aiBubbleText"));
    m_view->setReadOnly(true);
    // Selectable, but a link is only text: nothing opens from a bubble.
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The application's input look (padding, focus border) is not for a bubble's text.
    m_view->setStyleSheet(QStringLiteral("QTextEdit, QTextEdit:focus { background: transparent; border: none;"
                                         " padding: 0; margin: 0; }"));
    // The wrap width is set by fit(), as the view's own width is a result of the text and cannot
    // be its source.
    m_view->setLineWrapMode(QTextEdit::FixedPixelWidth);

    m_view->viewport()->setAutoFillBackground(false);
    m_view->document()->setDocumentMargin(0);
    m_view->move(Padding, Padding);
    // Code blocks and links take the theme's colours when rendered: again on a switch, as
    // the panel stays open over every page.
    AppContext::followTheme(this, [this] { render(); });
}

void AiBubble::setMarkdown(const QString &text)
{
    if (text == m_markdown)
        return;
    m_markdown = text;
    render();
}

void AiBubble::setMaxWidth(int width)
{
    // Leaves at least 20 pixels for the text, which keeps the upper bound of the clamp in fit()
    // above its lower bound of 8. The comparison comes after the limit, so two widths that are
    // both too small count as the same.
    width = std::max(width, 2 * Padding + 20);
    if (width == m_maxWidth)
        return;
    m_maxWidth = width;
    fit();
}

void AiBubble::render()
{
    QTextDocument *doc = m_view->document();
    doc->setDefaultFont(font());
    // Raw HTML in an answer stays text: what the server writes never becomes markup of
    // its own beyond Markdown.
    github_markdown::setMarkdown(*doc, m_markdown, QTextDocument::MarkdownNoHTML);
    // A font set in pixels reports a point size of -1; code is then scaled from 10 points.
    const qreal body = font().pointSizeF() > 0 ? font().pointSizeF() : 10;
    const bool dark = AppContext::theme().dark;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const bool codeBlock = block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)
                            || block.blockFormat().hasProperty(QTextFormat::BlockCodeLanguage);
        if (codeBlock) {
            QTextCursor cursor(block);
            // Starts from the block's own format, because setBlockFormat replaces the whole format
            // and would otherwise lose the properties that mark the block as code.
            QTextBlockFormat format = block.blockFormat();
            format.setBackground(dark ? QColor(0, 0, 0, 70) : QColor(0, 0, 0, 18));
            // Long command lines wrap inside the bubble instead of running out of it.
            format.setNonBreakableLines(false);
            cursor.setBlockFormat(format);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            // Outside code blocks, inline code is told by its fixed-pitch font.
            const bool code = codeBlock || fragment.charFormat().fontFixedPitch();
            const bool link = fragment.charFormat().isAnchor();
            if (!code && !link)
                continue;
            QTextCursor cursor(doc);
            cursor.setPosition(fragment.position());
            // Keeping the anchor selects exactly this fragment, so the merge below leaves its
            // neighbours alone.
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            QTextCharFormat format;
            if (code) {
                format.setFontFixedPitch(true);
                format.setFontPointSize(body * CodeScale);
            }
            if (link)
                format.setForeground(dark ? AppContext::theme().primary.lighter(150) : AppContext::theme().primary);
            // Merging changes only the properties set above; bold or italic text inside a link
            // stays as it was.
            cursor.mergeCharFormat(format);
        }
    }
    fit();
}

void AiBubble::fit()
{
    QTextDocument *doc = m_view->document();
    const int room = m_maxWidth - 2 * Padding;
    // Without a text width the document reports how wide it would be unwrapped; the width of the
    // last fit would otherwise limit the answer.
    doc->setTextWidth(-1);
    const int ideal = int(std::ceil(doc->idealWidth())) + 2;
    // With room for 300, an ideal width of 120.3 gives 121 + 2 = 123 and the bubble hugs its text,
    // while 500 is cut to 300 and the lines wrap.
    const int textWidth = std::clamp(ideal, 8, room);
    m_view->setLineWrapColumnOrWidth(textWidth);
    doc->setTextWidth(textWidth);
    // An empty text still gets the height of one line. The height is read only after the width is
    // set, as it depends on the wrapping.
    const int textHeight = std::max(int(std::ceil(doc->size().height())), fontMetrics().height());
    m_view->setFixedSize(textWidth, textHeight);
    setFixedSize(textWidth + 2 * Padding, textHeight + 2 * Padding);
    update();
}

void AiBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppContext::theme().dark;
    // White in both themes, differing only in alpha: a question is more opaque than an answer, and
    // both are fainter on a dark theme.
    QColor fill;
    if (dark)
        fill = m_question ? QColor(255, 255, 255, 46) : QColor(255, 255, 255, 26);
    else
        fill = m_question ? QColor(255, 255, 255, 235) : QColor(255, 255, 255, 170);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), Radius, Radius);
    p.fillPath(path, fill);
}

} // namespace tavrix
