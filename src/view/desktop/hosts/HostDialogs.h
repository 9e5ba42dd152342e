#pragma once

#include "view/common/WindowLayer.h"

#include <QString>

namespace tavrix {

// The host dialog's modal box: half as wide as the window and nine tenths as high,
// corners of radius 12, over a dimmed barrier; a tap outside it or Escape closes it.
class HostDialogLayer : public WindowLayer {
    Q_OBJECT
public:
    HostDialogLayer(QWidget *window, QWidget *content);

    QWidget *content() const { return m_content; }
    // Closes the host dialog that holds the widget, if any.
    static void closeFor(QWidget *inside);

Q_SIGNALS:
    void closed();

public Q_SLOTS:
    void closeDialog();

protected:
    QRect boxRect() const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QWidget *m_content;
    bool m_closing = false;
};

// Opens the host dialog: for a new host with an empty id, else for that host. A fresh
// AddLogic is registered for the opening and removed when the dialog closes.
HostDialogLayer *openHostDialog(const QString &hostId = QString());

// Asks "是否确定删除主机 ?" and deletes the host on "确定".
void confirmDeleteHost(const QString &hostId);

} // namespace tavrix
