#include "NoteRichTextEdit.h"

#include "NoteTextLayout.h"

#include "core/model/note/NoteDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

#include <memory>

namespace tavrix {

const QString NoteRichTextEdit::OperationsMimeType = QStringLiteral("application/x-tavrix-note-operations");

NoteRichTextEdit::NoteRichTextEdit(QWidget *parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    // Qt's own layout moves every line below an edit, which a long note feels on each key.
    document()->setDocumentLayout(new NoteTextLayout(document()));
    document()->documentLayout()->registerHandler(NoteDocument::EmbedObjectType, new NoteEmbedObject(this));
}

bool NoteRichTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(OperationsMimeType) || source->hasHtml() || source->hasText();
}

void NoteRichTextEdit::insertFromMimeData(const QMimeData *source)
{
    QTextCursor cursor = textCursor();
    if (source->hasFormat(OperationsMimeType)
        && NoteDocument::insertAt(cursor, source->data(OperationsMimeType)).ok()) {
        // done
    } else if (source->hasHtml()) {
        // Read by Qt's HTML reader, then only what the list holds is taken over: fonts,
        // tables, images and block spacing stay behind.
        QTextDocument pasted;
        pasted.setDefaultFont(document()->defaultFont());
        pasted.setHtml(source->html());
        (void)NoteDocument::insertAt(cursor, NoteDocument::write(pasted));
    } else if (source->hasText()) {
        QString text = source->text();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.remove(QChar::ObjectReplacementCharacter);
        cursor.insertText(text);
    } else {
        return;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData *NoteRichTextEdit::createMimeDataFromSelection() const
{
    // QTextEdit's own mime data lists a fixed set of formats, so its formats are copied
    // into a plain one that can hold ours too.
    const std::unique_ptr<QMimeData> standard(QTextEdit::createMimeDataFromSelection());
    auto *mime = new QMimeData;
    for (const QString &format : standard->formats())
        mime->setData(format, standard->data(format));
    QTextDocument copied;
    copied.setDefaultFont(document()->defaultFont());
    QTextCursor(&copied).insertFragment(textCursor().selection());
    mime->setData(OperationsMimeType, NoteDocument::write(copied));
    return mime;
}

bool NoteRichTextEdit::toggleBoxAt(QPointF point)
{
    // A click left of a check-list line's text ticks or unticks it.
    const QTextCursor hit = cursorForPosition(point.toPoint());
    const QTextBlock block = hit.block();
    const auto line = NoteDocument::lineFormat(block);
    const bool check = line.list == NoteDocument::ListKind::Checked || line.list == NoteDocument::ListKind::Unchecked;
    if (!check || hit.positionInBlock() != 0)
        return false;
    QTextCursor start(block);
    if (point.x() >= cursorRect(start).left())
        return false;
    auto next = line;
    next.list = line.list == NoteDocument::ListKind::Checked ? NoteDocument::ListKind::Unchecked
                                                             : NoteDocument::ListKind::Checked;
    start.beginEditBlock();
    NoteDocument::setLineFormat(start, next);
    start.endEditBlock();
    return true;
}

void NoteRichTextEdit::mousePressEvent(QMouseEvent *event)
{
    m_boxPressed = false;
    if (event->button() == Qt::LeftButton && !isReadOnly() && toggleBoxAt(event->position())) {
        // The caret stays where it was.
        m_boxPressed = true;
        event->accept();
        return;
    }
    QTextEdit::mousePressEvent(event);
}

void NoteRichTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second click of a double click on a box ticks it again, as a second click does
    // anywhere else; it selects no word. When that second click came as a press of its own
    // first, the press has ticked the box already.
    if (event->button() == Qt::LeftButton && !isReadOnly()) {
        if (m_boxPressed) {
            event->accept();
            return;
        }
        if (toggleBoxAt(event->position())) {
            m_boxPressed = true;
            event->accept();
            return;
        }
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void NoteRichTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_boxPressed) {
        m_boxPressed = false;
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void NoteRichTextEdit::keyPressEvent(QKeyEvent *event)
{
    // A soft line break has no place in the stored list; Shift+Enter starts a line.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
        QTextEdit::keyPressEvent(&plain);
        return;
    }
    QTextEdit::keyPressEvent(event);
}

QString NoteEmbedObject::label(const QTextFormat &format)
{
    const QJsonObject item = QJsonDocument::fromJson(format.stringProperty(NoteDocument::EmbedProperty).toUtf8()).object();
    const QString kind = item.isEmpty() ? QString() : item.begin().key();
    if (kind == QLatin1String("image"))
        return QStringLiteral("图片");
    if (kind == QLatin1String("video"))
        return QStringLiteral("视频");
    // Another program's kind name: shown as text, and short.
    return kind.isEmpty() ? QStringLiteral("嵌入内容") : kind.left(24);
}

QSizeF NoteEmbedObject::intrinsicSize(QTextDocument *document, int, const QTextFormat &format)
{
    const QFontMetricsF metrics(document->defaultFont());
    return QSizeF(metrics.horizontalAdvance(label(format)) + 16, metrics.height() + 4);
}

void NoteEmbedObject::drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int,
                                 const QTextFormat &format)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(128, 128, 128, 160), 1));
    painter->setBrush(QColor(128, 128, 128, 40));
    painter->drawRoundedRect(rect.adjusted(1, 1, -1, -1), 4, 4);
    painter->setFont(document->defaultFont());
    painter->setPen(QColor(128, 128, 128));
    painter->drawText(rect, Qt::AlignCenter, label(format));
    painter->restore();
}

} // namespace tavrix
