#pragma once

#include <QTextEdit>
#include <QTextObjectInterface>

namespace tavrix {

// The rich-text note's editing area. What comes in by paste or drop keeps only what the
// stored operation list can hold; what goes out by copy carries that list as well, so a
// copy within notes keeps every attribute. Embedded items show as labelled boxes, and a
// click on a check-list box ticks it: that line only, wherever the caret stands, and as one
// undo step.
class NoteRichTextEdit : public QTextEdit {
    Q_OBJECT
public:
    // The clipboard format of a copied selection: its operation list.
    static const QString OperationsMimeType;

    explicit NoteRichTextEdit(QWidget *parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Ticks or unticks the check-list line whose box is at the point; false when none is.
    bool toggleBoxAt(QPointF point);

    // A press (or a double click) ticked a box: its release is this editor's too. Qt's own
    // release handling would otherwise give the caret's line the clicked line's format.
    bool m_boxPressed = false;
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
