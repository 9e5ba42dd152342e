#pragma once

#include "core/reactive/Observable.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <memory>

namespace tavrix {

class FileManager;

// The transfer tasks of all tabs as rows of the sheet: one row per task of the shared
// list, in its order, refreshed when the list or one of its tasks changes.
class TransferTaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TransferTaskListModel(ObservableList<std::shared_ptr<FileManager>> &tasks, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    std::shared_ptr<FileManager> taskAt(int row) const;

private:
    void reset();

    ObservableList<std::shared_ptr<FileManager>> &m_tasks;
    QList<std::shared_ptr<FileManager>> m_rows;
    std::unique_ptr<QObject> m_rowWatch;
};

// Paints one task: title (green when done) and "类型: " with its kind, the progress text
// and bar, and at the right the row's buttons; it reports presses on them.
class TransferRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Button { PauseResume,
                        Reveal,
                        Cancel };
    static constexpr int RowHeight = 66;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // The progress figures a row shows: "<done>kb/<total>kb" (FileManager::progressText),
    // but for a file known to be below 1 KiB its bytes, "16 B/16 B", rather than a
    // kilobyte it does not have.
    static QString progressText(qint64 done, qint64 total);
    // Where a row's buttons sit; the middle one is the busy indicator of a running download.
    static QRect buttonRect(const QRect &row, int slot);
    // The busy indicators turn by this angle (degrees).
    void setSpinAngle(int angle) { m_spinAngle = angle; }
    int spinAngle() const { return m_spinAngle; }

Q_SIGNALS:
    void buttonPressed(int row, tavrix::TransferRowDelegate::Button button);

private:
    int m_spinAngle = 0;
};

} // namespace tavrix
