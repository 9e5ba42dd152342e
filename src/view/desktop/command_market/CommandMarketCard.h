#pragma once

#include "core/model/command_market/CommandMarketModel.h"

#include <QFrame>

class QPushButton;

namespace tavrix {

// One entry of the market list: title and, on the user's own entries, "删除"; the remark;
// downloads, author, update time and the download button ("已下载" on grey does nothing).
// Every text comes from the server and is shown as plain text. A click outside the
// buttons asks for the preview.
class CommandMarketCard : public QFrame {
    Q_OBJECT
public:
    explicit CommandMarketCard(CommandMarketModel entry, QWidget *parent = nullptr);

    const CommandMarketModel &entry() const { return m_entry; }
    QPushButton *downloadButton() const { return m_download; }
    // Null on entries of other users.
    QPushButton *removeButton() const { return m_remove; }

    // Drawn as the card under the pointer.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

Q_SIGNALS:
    void previewRequested(const tavrix::CommandMarketModel &entry);
    void downloadRequested(const tavrix::CommandMarketModel &entry);
    void removeRequested(const tavrix::CommandMarketModel &entry);
    void hoverChanged(const tavrix::CommandMarketModel &entry, bool inside);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void applyStyle();

    CommandMarketModel m_entry;
    QPushButton *m_download;
    QPushButton *m_remove = nullptr;
    bool m_highlighted = false;
    bool m_pressed = false;
};

} // namespace tavrix
