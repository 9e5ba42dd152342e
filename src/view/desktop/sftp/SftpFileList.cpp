/*
 * Shows a tab's SFTP listing as a list model and paints its rows. The model follows the tab's
 * sftpFiles: a change there leads to reload(), which either repaints the rows in place or resets
 * the list. The delegate gets the whole FileItem from the model through itemAt() rather than
 * through roles, so it works only on this model directly. Names pass through safeLine before they
 * are shown.
 */
#include "SftpFileList.h"

#include "SftpIcons.h"
#include "core/common/util/SafeText.h"
#include "core/session/TermModel.h"
#include "core/sftp/SftpFileRules.h"
#include "view/common/AppContext.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace tavrix {

void SftpFileListModel::setTermModel(std::shared_ptr<TermModel> model)
{
    m_model = std::move(model);
    // Replacing the object destroys the old one and with it the connection to the previous tab's
    // listing, whose changes must no longer reload this view.
    m_watch = std::make_unique<QObject>();
    if (m_model)
        connect(&m_model->sftpFiles, &ObservableBase::changed, m_watch.get(), [this] { reload(); });
    reload();
}

void SftpFileListModel::reload()
{
    QList<std::shared_ptr<FileItem>> items = m_model ? m_model->sftpFiles.value() : QList<std::shared_ptr<FileItem>>{};
    // The same entries with new facts (a file written back): the rows are repainted where
    // they are, and the list keeps its scroll position and the row under the pointer.
    const bool sameRows = !items.isEmpty() && items.size() == m_items.size()
                       && std::equal(items.cbegin(), items.cend(), m_items.cbegin(),
                                     [](const auto &a, const auto &b) { return a->name == b->name; });
    // Names must match in the same order. An empty list is reset instead, as it has no first and
    // last row to announce. The new items are stored either way, since their other facts may
    // differ.
    if (sameRows) {
        m_items = std::move(items);
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

std::shared_ptr<FileItem> SftpFileListModel::itemAt(int row) const
{
    // An invalid index has row -1 and so gives null, which data() and paint() take as nothing to
    // show.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

int SftpFileListModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children; a flat list must answer 0 for a valid parent.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SftpFileListModel::data(const QModelIndex &index, int role) const
{
    const std::shared_ptr<FileItem> item = itemAt(index.row());
    if (!item)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return safeLine(item->shown());
    case Qt::ToolTipRole:
        return safeLine(item->shown());
    default:
        return {};
    }
}

QString SftpRowDelegate::detailText(const FileItem &item)
{
    if (item.name == QLatin1String(".."))
        return QStringLiteral("返回上一级");
    return QStringLiteral("文件大小: ") + SftpFileRules::formatFileSize(item.size);
}

QString SftpRowDelegate::dateText(const FileItem &item)
{
    if (item.name == QLatin1String(".") || item.name == QLatin1String(".."))
        return {};
    return QStringLiteral("最后修改: ") + SftpFileRules::formatDate(item.modified);
}

QSize SftpRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), RowHeight);
}

void SftpRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const SftpFileListModel *>(index.model());
    const std::shared_ptr<FileItem> item = model ? model->itemAt(index.row()) : nullptr;
    if (!item)
        return;
    const AppTheme &theme = AppContext::theme();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect.adjusted(4, 2, -4, -2);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        QColor shade = theme.onSurface;
        // Selection outweighs hover when a row has both.
        shade.setAlpha(option.state & QStyle::State_Selected ? 36 : 20);
        p->setPen(Qt::NoPen);
        p->setBrush(shade);
        p->drawRoundedRect(row, 6, 6);
    }

    const QColor iconColor = item->shownColor().value_or(theme.onSurface);
    constexpr int IconSize = 24;
    // For a row of 300 by 50 at the origin the shade covers 292 by 46 from (4, 2). The icon is
    // then at (12, 12), the text starts at x 47 and is 240 wide, with 19 pixels of height for each
    // line.
    const QRect iconRect(row.left() + 8, row.center().y() - IconSize / 2, IconSize, IconSize);
    sftp_icons::fileIcon(item->icon(), iconColor, IconSize).paint(p, iconRect);

    const int textLeft = iconRect.right() + 12;
    const QRect textArea(textLeft, row.top() + 4, row.right() - 8 - textLeft, row.height() - 8);
    QFont nameFont = option.font;
    nameFont.setBold(true);
    p->setFont(nameFont);
    p->setPen(theme.onSurface);
    const QRect nameRect(textArea.left(), textArea.top(), textArea.width(), textArea.height() / 2);
    // Measured with the bold font it is drawn in. Cutting the middle keeps the start of the name
    // and its ending visible.
    const QString name = QFontMetrics(nameFont).elidedText(safeLine(item->shown()), Qt::ElideMiddle,
                                                           nameRect.width());
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);

    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.8);
    p->setFont(small);
    QColor secondary = theme.onSurface;
    secondary.setAlphaF(0.6f);
    p->setPen(secondary);
    const QRect lineRect(textArea.left(), nameRect.bottom(), textArea.width(), textArea.height() - nameRect.height());
    // The detail and the date share this rectangle, one at each end.
    p->drawText(lineRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, detailText(*item));
    const QString date = dateText(*item);
    if (!date.isEmpty())
        p->drawText(lineRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, date);
    p->restore();
}

} // namespace tavrix
