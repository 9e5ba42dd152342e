#pragma once

#include "core/model/note/NoteModel.h"
#include "core/reactive/Observable.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <memory>

namespace tavrix {

// The cells of the notes grid: row 0 is the new-note card, row i the note i - 1 of the
// notes service's list, which the model follows.
class NotesGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1,
                TitleRole,
                TextRole,
                TimeRole };

    explicit NotesGridModel(const ObservableList<std::shared_ptr<NoteModel>> &notes, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // The note of a row; null for the new-note card.
    std::shared_ptr<NoteModel> noteAt(int row) const;

    // The card's time: the change time in local time, "yyyy-MM-dd HH:mm:ss".
    static QString timeText(const QDateTime &time);
    // The card's second line: the plain text without surrounding white space, its lines
    // run together on one line; its first CardTextLength characters at most.
    static QString cardText(const QString &plainText);
    static constexpr qsizetype CardTextLength = 1000;

private:
    const ObservableList<std::shared_ptr<NoteModel>> &m_notes;
    QList<std::shared_ptr<NoteModel>> m_shown;
};

class NotesGridView;

// Paints a card: the new-note card's large plus, or a note's title, text, time and its
// more-options button; the card under the pointer a little darker.
class NoteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit NoteCardDelegate(NotesGridView *view);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    NotesGridView *m_view;
};

// Four columns of cards twice as wide as high, 8 px apart, scrolling vertically. A
// virtual list, so thousands of notes cost no widget each.
class NotesGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int Columns = 4;
    static constexpr int Gap = 8;
    inline static const QString AddKey = QStringLiteral("add");

    explicit NotesGridView(QWidget *parent = nullptr);

    NotesGridModel *notesModel() const;
    // The card's size inside its cell.
    QSize cardSize() const { return m_cell - QSize(Gap, Gap); }
    // Where a row's card and its more-options button are, in viewport coordinates.
    QRect cardRect(int row) const;
    QRect moreButtonRect(int row) const;
    // The key of the card under the pointer: empty, "add" or a note's id.
    QString hoveredKey() const { return m_hoveredKey; }

Q_SIGNALS:
    void addCardClicked();
    void noteClicked(const std::shared_ptr<NoteModel> &note);
    void moreClicked(const std::shared_ptr<NoteModel> &note);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void updateCellSize();
    void setHoveredKey(const QString &key);

    QSize m_cell{200, 100};
    QString m_hoveredKey;
};

} // namespace tavrix
