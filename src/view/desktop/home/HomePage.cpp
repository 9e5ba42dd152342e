#include "HomePage.h"

#include "CaptionButtons.h"
#include "WindowFrame.h"
#include "core/i18n/Messages.h"
#include "view/common/DialogHelper.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

HomePage::HomePage(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(nullptr)
    , m_caption(new CaptionButtons(this))
    , m_frame(new WindowFrame(this))
{
    setObjectName(QStringLiteral("homePage"));
    setWindowTitle(QStringLiteral("Tavrix"));
    setWindowFlag(Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent(content);
}

void HomePage::setContent(QWidget *content)
{
    if (!content || m_content)
        return;
    m_content = content;
    layout()->addWidget(m_content);
    m_caption->raise();
}

void HomePage::setDarkCaption(bool dark)
{
    m_caption->setDarkStyle(dark);
}

QList<BlurredDialog *> HomePage::openConfirmations() const
{
    QList<BlurredDialog *> out;
    for (const auto &d : m_confirmations) {
        if (d)
            out.append(d.data());
    }
    return out;
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_caption->move(width() - CaptionButtons::BoxWidth, 0);
    m_caption->raise();
}

void HomePage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The middle caption button follows the window's state, also when something else
    // maximised or restored it.
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
        m_caption->refresh();
}

void HomePage::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    // The window and each of its children queue a repaint of themselves as they are
    // shown. Left in the queue, they may come after the window's first expose has painted
    // everything, and paint the whole window a second time before anything newer can
    // show; taken now, they join the first paint.
    if (visible)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void HomePage::closeEvent(QCloseEvent *event)
{
    if (m_quitting) {
        event->accept();
        return;
    }
    event->ignore();
    showCloseConfirmation();
}

void HomePage::showCloseConfirmation()
{
    auto *content = new QWidget;
    auto *title = new QLabel(tr_(QStringLiteral("确定要退出Tavrix吗？")), content);
    title->setObjectName(QStringLiteral("closeConfirmTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px;"));
    auto *cancel = new QPushButton(tr_(QStringLiteral("取消")), content);
    cancel->setObjectName(QStringLiteral("closeConfirmCancel"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(tr_(QStringLiteral("确定")), content);
    confirm->setObjectName(QStringLiteral("closeConfirmOk"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 0);
    column->setSpacing(24);
    column->addWidget(title);
    column->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, 360);
    m_confirmations.append(dialog);
    connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    connect(confirm, &QPushButton::clicked, this, [this, dialog] {
        dialog->closeDialog();
        quit();
    });
}

QCoro::Task<void> HomePage::quit()
{
    Q_EMIT quitRequested();
    if (m_prepareQuit) {
        try {
            co_await m_prepareQuit();
        } catch (...) {
            // Whatever the upload throws, the program still ends.
        }
    }
    m_quitting = true;
    QCoreApplication::exit(0);
}

} // namespace tavrix
