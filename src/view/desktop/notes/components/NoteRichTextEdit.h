#pragma once

#include "core/model/note/NoteOperationReader.h"

#include <QFutureWatcher>
#include <QJsonArray>
#include <QTextEdit>
#include <QTextObjectInterface>
#include <QTimer>

#include <memory>

namespace tavrix {

// The rich-text note's editing area. What comes in by paste or drop keeps only what the
// stored operation list can hold; what goes out by copy carries that list as well, so a
// copy within notes keeps every attribute. Embedded items show as labelled boxes, and a
// click on a check-list box ticks it: that line only, wherever the caret stands, and as one
// undo step. A large paste is read on another thread and put in a part at a time between
// events, as one undo step; whatever would edit the note meanwhile (a key, a click, a drop,
// a toolbar button, leaving) puts the rest in at once first, so the note ends as if the
// paste had been put in whole. A long note opens the same way, as its starting text: read
// on another thread and put in a part at a time, in no undo step and not as a change, with
// the caret at its start; whatever would edit it first puts the rest in.
class NoteRichTextEdit : public QTextEdit {
    Q_OBJECT
public:
    // The clipboard format of a copied selection: its operation list.
    static const QString OperationsMimeType;
    // A paste of more bytes than this is read and put in by parts.
    static constexpr qsizetype LargePasteBytes = 128 * 1024;

    explicit NoteRichTextEdit(QWidget *parent = nullptr);
    ~NoteRichTextEdit() override;

    // Whether a paste is still being read or put in; pasteFinished says when it is all in.
    bool isPasting() const { return m_pasteReading || (m_paste != nullptr && !m_opening); }
    // Replaces the document by a stored operation list, read on another thread and put in by
    // parts; opened says when it is all in, openRefused (with the reason) that it is no
    // operation list, the document then left as one empty line.
    void openOperations(const QString &stored);
    bool isOpening() const { return m_openReading || m_opening; }
    // Whether a part of the note being opened is going in at this moment: what it changes
    // is the note's own text, no edit.
    bool isPuttingInOpeningPart() const { return m_inOpeningPart; }
    // Puts the rest of a running paste, or of the note being opened, in now, waiting for
    // its reading if need be.
    void finishInserting();
    // Waits for the reading of the note being opened, so that whether it opens at all, or
    // read-only, is known; its text then goes in by parts as before.
    void finishReading();

Q_SIGNALS:
    void pasteFinished();
    void opened();
    void openRefused(const QString &reason);

protected:
    bool event(QEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Reads the pasted data on another thread; the result goes in by parts.
    // The clipboard's data is copied before, as it may change before the reading is done.
    void startLargePaste(const QByteArray &operations, const QString &html, const QString &plainText);
    void takePasteRead();
    void pastePart();
    void endPaste();
    void takeOpenRead();
    void endOpening();
    // The caret at the start while the note goes in, the view left where it is.
    void caretToStart();

    // Ticks or unticks the check-list line whose box is at the point; false when none is.
    bool toggleBoxAt(QPointF point);

    // A press (or a double click) ticked a box: its release is this editor's too. Qt's own
    // release handling would otherwise give the caret's line the clicked line's format.
    bool m_boxPressed = false;

    // A large paste: where it goes while its data is read, then its insertion.
    QTextCursor m_pasteAt;
    QString m_pastePlainText; // put in as text when neither list nor HTML gave anything
    bool m_pasteReading = false;
    QFutureWatcher<QJsonArray> m_pasteRead;
    std::unique_ptr<NoteOperationReader> m_paste;
    QTimer m_pasteParts;

    // A note being opened: its reading, then its insertion by m_paste, whose parts it shares.
    struct OpenRead {
        QJsonArray operations;
        QString refusal;
    };
    bool m_openReading = false;
    bool m_opening = false;
    bool m_inOpeningPart = false;
    bool m_undoBeforeOpening = true;
    QFutureWatcher<OpenRead> m_openRead;
};

// Draws an embedded item (U+FFFC of the note) as a small box naming its kind.
class NoteEmbedObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument *document, int position, const QTextFormat &format) override;
    void drawObject(QPainter *painter, const QRectF &rect, QTextDocument *document, int position,
                    const QTextFormat &format) override;

    // "图片", "视频", or the item's own kind name.
    static QString label(const QTextFormat &format);
};

} // namespace tavrix
