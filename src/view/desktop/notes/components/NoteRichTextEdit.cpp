#include "NoteRichTextEdit.h"
#include "NoteDocumentDisposal.h"

#include "NoteTextLayout.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QtConcurrent>

#include <memory>

namespace tavrix {

const QString NoteRichTextEdit::OperationsMimeType = QStringLiteral("application/x-tavrix-note-operations");

namespace {

// Time for one part of a large paste, so that keys and paints get through in between.
constexpr qint64 PastePartNanoseconds = 4'000'000;

QString plainPaste(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

// What an HTML paste becomes: only what the list holds is taken over from Qt's reading of
// it (fonts, tables, images and block spacing stay behind).
// A modifier pressed alone edits nothing, so a note or paste still going in goes on by
// parts; the key it comes with finishes it.
bool isModifierAlone(const QKeyEvent *key)
{
    switch (key->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

QByteArray operationsOfHtml(const QString &html, const QFont &font)
{
    QTextDocument pasted;
    pasted.setDefaultFont(font);
    pasted.setHtml(html);
    return NoteDocument::write(pasted);
}

// Freeing the read list of a long note takes tens of milliseconds: another thread does it.
void freeElsewhere(QJsonArray operations)
{
    if (!operations.isEmpty())
        (void)QtConcurrent::run([operations = std::move(operations)] { Q_UNUSED(operations) });
}

} // namespace

NoteRichTextEdit::NoteRichTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    setAcceptRichText(true);
    // Qt's own layout moves every line below an edit, which a long note feels on each key.
    document()->setDocumentLayout(new NoteTextLayout(document()));
    document()->documentLayout()->registerHandler(NoteDocument::EmbedObjectType, new NoteEmbedObject(this));
    m_pasteParts.setSingleShot(true);
    m_pasteParts.setInterval(0);
    connect(&m_pasteParts, &QTimer::timeout, this, &NoteRichTextEdit::pastePart);
    connect(&m_pasteRead, &QFutureWatcher<QJsonArray>::finished, this, &NoteRichTextEdit::takePasteRead);
    connect(&m_openRead, &QFutureWatcher<OpenRead>::finished, this, &NoteRichTextEdit::takeOpenRead);
}

// A reading still under way holds nothing of the editor; what it gives is dropped.
NoteRichTextEdit::~NoteRichTextEdit()
{
    // Left while a long note or paste still goes in: its list goes as the finished one does.
    if (m_paste)
        freeElsewhere(m_paste->takeOperations());
    if (m_openReading && m_openRead.isFinished())
        freeElsewhere(m_openRead.future().takeResult().operations);
    // Taking a long note's document apart would hold the window tens of milliseconds when
    // the note is left: it leaves the editor now, without a word to anyone, and goes to
    // another thread once the page it was on has gone, with every cursor into it.
    if (document()->characterCount() > LargePasteBytes) {
        m_paste.reset();
        m_pasteAt = QTextCursor();
        QTextDocument *old = document();
        old->setParent(nullptr);
        setDocument(nullptr);
        old->disconnect();
        QMetaObject::invokeMethod(
            qApp, [old] { disposeOnAnotherThread(old); }, Qt::QueuedConnection);
    }
}

bool NoteRichTextEdit::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasFormat(OperationsMimeType) || source->hasHtml() || source->hasText();
}

void NoteRichTextEdit::insertFromMimeData(const QMimeData *source)
{
    finishInserting();
    // The note being opened may have turned out unreadable, and read-only, just now.
    if (isReadOnly())
        return;
    // Each format is read once: from another program's clipboard every read is a transfer
    // of its own, of megabytes for a large paste.
    const bool hasOperations = source->hasFormat(OperationsMimeType);
    const QByteArray operations = hasOperations ? source->data(OperationsMimeType) : QByteArray();
    const QString html = source->hasHtml() ? source->html() : QString();
    if (operations.size() > LargePasteBytes || html.size() > LargePasteBytes) {
        startLargePaste(operations, html, source->hasText() ? source->text() : QString());
        return;
    }
    QTextCursor cursor = textCursor();
    if (hasOperations && NoteDocument::insertAt(cursor, operations).ok()) {
        // done
    } else if (source->hasHtml()) {
        (void)NoteDocument::insertAt(cursor, operationsOfHtml(html, document()->defaultFont()));
    } else if (source->hasText()) {
        cursor.insertText(plainPaste(source->text()));
    } else {
        return;
    }
    setTextCursor(cursor);
    ensureCursorVisible();
}

void NoteRichTextEdit::startLargePaste(const QByteArray &operations, const QString &html, const QString &plainText)
{
    m_pastePlainText = plainText;
    m_pasteAt = textCursor();
    m_pasteReading = true;
    m_pasteRead.setFuture(QtConcurrent::run([operations, html, font = document()->defaultFont()] {
        if (!operations.isEmpty()) {
            if (auto ops = NoteOperationReader::parse(operations))
                return ops.value();
        }
        if (!html.isEmpty()) {
            if (auto ops = NoteOperationReader::parse(operationsOfHtml(html, font)))
                return ops.value();
        }
        return QJsonArray();
    }));
}

void NoteRichTextEdit::takePasteRead()
{
    if (!m_pasteReading)
        return;
    m_pasteReading = false;
    QJsonArray operations = m_pasteRead.result();
    if (operations.isEmpty()) {
        // Neither a list nor HTML that gives one: the text, as a small paste takes it.
        if (!m_pastePlainText.isEmpty()) {
            QTextCursor cursor = m_pasteAt;
            cursor.insertText(plainPaste(m_pastePlainText));
            setTextCursor(cursor);
            ensureCursorVisible();
        }
        endPaste();
        return;
    }
    m_paste = std::make_unique<NoteOperationReader>(m_pasteAt, std::move(operations));
    pastePart();
}

void NoteRichTextEdit::openOperations(const QString &stored)
{
    finishInserting();
    NoteDocument::clear(*document());
    m_openReading = true;
    m_openRead.setFuture(QtConcurrent::run([stored] {
        auto ops = NoteOperationReader::parse(stored.toUtf8());
        return ops ? OpenRead{std::move(ops.value()), QString()} : OpenRead{QJsonArray(), ops.error().message};
    }));
}

void NoteRichTextEdit::takeOpenRead()
{
    if (!m_openReading)
        return;
    m_openReading = false;
    // Taken out of the future, so that it holds no copy of the list once the note is in.
    OpenRead read = m_openRead.future().takeResult();
    if (read.operations.isEmpty()) {
        Q_EMIT openRefused(read.refusal);
        return;
    }
    // The note's own text is nothing to undo; every edit puts the rest in before it comes,
    // so no edit of the user's falls in the time undo is off.
    m_undoBeforeOpening = document()->isUndoRedoEnabled();
    document()->setUndoRedoEnabled(false);
    document()->setModified(false);
    m_opening = true;
    m_paste = std::make_unique<NoteOperationReader>(QTextCursor(document()), std::move(read.operations),
                                                    NoteOperationReader::LastLineEnd::Kept);
    pastePart();
}

void NoteRichTextEdit::caretToStart()
{
    // Text put in where the caret stands moves it along; the view stays where the user
    // may have scrolled it meanwhile.
    const int scrolled = verticalScrollBar()->value();
    setTextCursor(QTextCursor(document()));
    verticalScrollBar()->setValue(scrolled);
}

void NoteRichTextEdit::endOpening()
{
    freeElsewhere(m_paste->takeOperations());
    m_paste.reset();
    m_pasteParts.stop();
    m_opening = false;
    document()->setUndoRedoEnabled(m_undoBeforeOpening);
    // Set again now that the text is in, so that the caret takes the first line's format.
    if (textCursor().position() == 0 && !textCursor().hasSelection())
        caretToStart();
    Q_EMIT opened();
}

void NoteRichTextEdit::pastePart()
{
    if (!m_paste)
        return;
    if (m_opening) {
        // A part leaves the document as modified as it found it.
        const bool modified = document()->isModified();
        m_inOpeningPart = true;
        const bool done = m_paste->insertFor(PastePartNanoseconds);
        m_inOpeningPart = false;
        document()->setModified(modified);
        // Only where the text going in took it along: a caret set elsewhere stays.
        const QTextCursor caret = textCursor();
        if (caret.position() != 0 && !caret.hasSelection() && caret.position() == m_paste->cursor().position())
            caretToStart();
        if (done)
            endOpening();
        else
            m_pasteParts.start();
        return;
    }
    if (!m_paste->insertFor(PastePartNanoseconds)) {
        m_pasteParts.start();
        return;
    }
    setTextCursor(m_paste->cursor());
    ensureCursorVisible();
    endPaste();
}

void NoteRichTextEdit::endPaste()
{
    m_paste.reset();
    m_pasteParts.stop();
    m_pasteAt = QTextCursor();
    m_pastePlainText.clear();
    Q_EMIT pasteFinished();
}

void NoteRichTextEdit::finishReading()
{
    if (!m_openReading)
        return;
    m_openRead.waitForFinished();
    takeOpenRead();
}

void NoteRichTextEdit::finishInserting()
{
    finishReading();
    if (m_pasteReading) {
        m_pasteRead.waitForFinished();
        takePasteRead();
    }
    if (m_paste) {
        const bool modified = document()->isModified();
        m_inOpeningPart = m_opening;
        m_paste->insertFor(-1);
        m_inOpeningPart = false;
        if (m_opening)
            document()->setModified(modified);
        pastePart();
    }
}

bool NoteRichTextEdit::event(QEvent *event)
{
    // Any key comes here first as a shortcut's offer, the toolbar's and undo's included.
    if (event->type() == QEvent::ShortcutOverride && !isModifierAlone(static_cast<QKeyEvent *>(event)))
        finishInserting();
    return QTextEdit::event(event);
}

void NoteRichTextEdit::inputMethodEvent(QInputMethodEvent *event)
{
    finishInserting();
    // Qt's own handling takes a composed text even into a read-only view, which the note
    // being opened may have turned into just now.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    QTextEdit::inputMethodEvent(event);
}

void NoteRichTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    finishInserting();
    QTextEdit::contextMenuEvent(event);
}

void NoteRichTextEdit::dropEvent(QDropEvent *event)
{
    finishInserting();
    QTextEdit::dropEvent(event);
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
    finishInserting();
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
    finishInserting();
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
    if (!isModifierAlone(event))
        finishInserting();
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
