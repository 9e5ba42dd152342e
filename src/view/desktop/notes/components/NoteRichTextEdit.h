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
// paste had been put in whole.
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
    bool isPasting() const { return m_pasteReading || m_paste != nullptr; }
    // Puts the rest of a running paste in now, waiting for its reading if need be.
    void finishPaste();

Q_SIGNALS:
    void pasteFinished();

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
    void startLargePaste(const QMimeData *source);
    void takePasteRead();
    void pastePart();
    void endPaste();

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
