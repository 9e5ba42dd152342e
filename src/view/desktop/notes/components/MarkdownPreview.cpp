#include "MarkdownPreview.h"

#include "EmojiShortcodes.h"
#include "view/common/AppContext.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace tavrix {

namespace {

constexpr int PreviewMargin = 16;

} // namespace

MarkdownPreview::MarkdownPreview(QWidget *parent) : QTextBrowser(parent)
{
    setObjectName(QStringLiteral("markdownPreview"));
    setFrameShape(QFrame::NoFrame);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    document()->setDocumentMargin(PreviewMargin);
    applyTheme();
}

void MarkdownPreview::applyTheme()
{
    const AppTheme &theme = AppContext::theme();
    QPalette p = palette();
    p.setColor(QPalette::Base, theme.surface);
    p.setColor(QPalette::Text, theme.onSurface);
    p.setColor(QPalette::Link, theme.primary);
    p.setColor(QPalette::LinkVisited, theme.primary);
    setPalette(p);
    // The widget's font is the document's: the application's style sheet would reset a
    // font given to the document alone.
    setStyleSheet(QStringLiteral("QTextBrowser#markdownPreview { font-size: 16px; background: %1; color: %2; }")
                      .arg(theme.surface.name(), theme.onSurface.name()));
}

void MarkdownPreview::render(const QString &markdown)
{
    const int scroll = verticalScrollBar()->value();
    document()->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    emoji_shortcodes::replaceShortcodes(*document());
    shadeCode();
    // Typing must not throw the reader back to the top.
    verticalScrollBar()->setValue(scroll);
}

void MarkdownPreview::shadeCode()
{
    // Fenced blocks get a quiet ground so code stands apart from the prose.
    const AppTheme &theme = AppContext::theme();
    const QColor ground = theme.dark ? theme.surface.lighter(130) : theme.surface.darker(106);
    QTextCursor cursor(document());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        if (!format.hasProperty(QTextFormat::BlockCodeFence) && !format.hasProperty(QTextFormat::BlockCodeLanguage))
            continue;
        QTextBlockFormat shaded;
        shaded.setBackground(ground);
        cursor.setPosition(block.position());
        cursor.mergeBlockFormat(shaded);
    }
}

} // namespace tavrix
