#include "HostDialogs.h"

#include "add/AddPage.h"
#include "core/logic/hosts/HostServiceLogic.h"
#include "core/controller/hosts_page/AddLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int Radius = 12;

} // namespace

HostDialogLayer::HostDialogLayer(QWidget *window, QWidget *content)
    : WindowLayer(window)
    , m_content(content)
{
    setObjectName(QStringLiteral("hostDialog"));
    m_content->setParent(this);
    connect(this, &WindowLayer::outsideTapped, this, &HostDialogLayer::closeDialog);
    // It takes Escape from its fields but is no Tab stop of its own.
    setFocusPolicy(Qt::ClickFocus);
    m_content->setGeometry(boxRect());
}

QRect HostDialogLayer::boxRect() const
{
    const QSize size(width() / 2, height() * 9 / 10);
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void HostDialogLayer::resizeEvent(QResizeEvent *event)
{
    WindowLayer::resizeEvent(event);
    m_content->setGeometry(boxRect());
}

void HostDialogLayer::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppContext::theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0, 0, 0, 138));
    QPainterPath box;
    box.addRoundedRect(QRectF(boxRect()), Radius, Radius);
    p.fillPath(box, theme.dark ? QColor(0xFF1E2124) : QColor(0xFFF7F8FA));
}

void HostDialogLayer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeDialog();
        return;
    }
    WindowLayer::keyPressEvent(event);
}

void HostDialogLayer::closeDialog()
{
    if (m_closing)
        return;
    m_closing = true;
    hide();
    Q_EMIT closed();
    deleteLater();
}

void HostDialogLayer::closeFor(QWidget *inside)
{
    for (QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *dialog = qobject_cast<HostDialogLayer *>(w)) {
            dialog->closeDialog();
            return;
        }
    }
}

HostDialogLayer *openHostDialog(const QString &hostId)
{
    auto &container = ServiceContainer::instance();
    // Each opening has its own form.
    container.remove<AddLogic>();
    const std::shared_ptr<AddLogic> logic = container.put(std::make_shared<AddLogic>());
    if (!hostId.isEmpty()) {
        logic->state->hostId.set(hostId);
        logic->prefill();
    }
    auto *page = new AddPage(logic);
    auto *dialog = new HostDialogLayer(AppContext::mainWindow(), page);
    QObject::connect(dialog, &HostDialogLayer::closed, [weak = std::weak_ptr<AddLogic>(logic)] {
        auto &services = ServiceContainer::instance();
        // Only this opening's logic: a newer dialog may have registered its own meanwhile.
        if (services.find<AddLogic>() == weak.lock())
            services.remove<AddLogic>();
    });
    dialog->show();
    dialog->raise();
    dialog->setFocus();
    page->focusFirstField();
    return dialog;
}

void confirmDeleteHost(const QString &hostId)
{
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("deleteHostConfirm"));
    auto *layout = new QVBoxLayout(content);
    auto *title = new QLabel(QStringLiteral("删除主机"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addWidget(new QLabel(QStringLiteral("是否确定删除主机 ?")));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(QStringLiteral("确定"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #E53935; color: white; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 360);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, hostId] {
        auto logic = ServiceContainer::instance().ensure<HostServiceLogic>();
        finishInBackground("Deleting a host", logic->deleteHost(hostId));
        dialog->closeDialog();
    });
}

} // namespace tavrix
