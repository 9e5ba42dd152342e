#pragma once

#include "core/sftp/FileItem.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

namespace tavrix {

class TermModel;

// The rows of the SFTP panel: a view over one tab's listing (TermModel.sftpFiles),
// reset whenever that listing is replaced. Folders can hold many thousands of entries,
// so rows are painted by SftpRowDelegate instead of being widgets.
class SftpFileListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int ItemRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    void setTermModel(std::shared_ptr<TermModel> model);
    std::shared_ptr<FileItem> itemAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void reload();

    std::shared_ptr<TermModel> m_model;
    QList<std::shared_ptr<FileItem>> m_items;
    std::unique_ptr<QObject> m_watch;
};

// One row: the type's icon in its colour, the name in bold, and under it "返回上一级" for
// "..", else "文件大小: " and the size, with "最后修改: " and the date at the right end for
// every entry but "." and "..". Server names are drawn as plain text.
class SftpRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 50;

    using QStyledItemDelegate::QStyledItemDelegate;

    // The two lines of a row as shown.
    static QString detailText(const FileItem &item);
    static QString dateText(const FileItem &item);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace tavrix
