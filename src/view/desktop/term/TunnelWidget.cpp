/*
 * Shows the port forwards saved for the host of one tab, with a form that adds new ones. A state
 * object holds the input fields and the chosen type and derives the explanation line from them,
 * which the widget mirrors into a label and two type buttons. Adding hands a new record to the
 * forward service and starts a copy of it on the tab's model without waiting for the save. The
 * rows are rebuilt whenever the service reports a changed list, so adding and deleting never touch
 * them directly. Start and delete outcomes are shown as toasts by coroutines that do not use the
 * dialog.
 */
#include "TunnelWidget.h"

#include "core/common/util/Toast.h"
#include "core/logic/forward/ForwardServiceLogic.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/term_tab/TermIcons.h"

#include <QCoroTask>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrix {

namespace {

// Bounds in pixels for the height of the list. The lower one is also the height of the note for an
// empty list, so a first short row does not make the dialog jump.
constexpr int TunnelListMinHeight = 100;
constexpr int TunnelListMaxHeight = 280;

// Style sheet text for a colour including its opacity, which QColor::name() drops by default. The
// opacity is written as a fraction from 0 to 1, so opaque black becomes "rgba(0, 0, 0, 1)".
QString tunnelCss(const QColor &c)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QLabel *tunnelHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

// The start of a forward, told to the user once its outcome is known; the dialog may be
// gone by then, so nothing here touches it.
QCoro::Task<void> tunnelStart(std::shared_ptr<TermModel> termModel, ForwardModel forward)
{
    // Built before the forward is moved into the call below, as its name must not be read after
    // that. A forward named "db" gives "[db]:", one without a name gives no prefix at all.
    const QString prefix = forward.name.isEmpty() ? QString() : QString(QStringLiteral("[") + forward.name + QStringLiteral("]:"));
    QCoro::Task<Result<void>> starting = termModel->startForward(std::move(forward));
    // The coroutine has its own shared pointer to the model, which keeps the model alive while the
    // start is pending.
    const Result<void> started = co_await std::move(starting);
    if (started)
        showToastFlat(QStringLiteral("提示"), prefix + QStringLiteral("该隧道已启动"), ToastKind::Success);
    else
        showToastFlat(QStringLiteral("提示"), prefix + started.error().message, ToastKind::Error);
}

// Takes its arguments by value, because the row they come from may be gone before the service
// answers. Only the record is deleted here; the toast on success tells the user that the forward
// itself ends when the terminal is closed.
QCoro::Task<void> tunnelDelete(std::shared_ptr<ForwardServiceLogic> forwards, QString uuid, QString name)
{
    QCoro::Task<Result<void>> deleting = forwards->deleteForward(uuid);
    const Result<void> deleted = co_await std::move(deleting);
    if (!deleted) {
        showToastFlat(QStringLiteral("提示"), deleted.error().message, ToastKind::Error);
        co_return;
    }
    showToastFlat(QStringLiteral("提示"), name + QStringLiteral("将在该终端关闭后停止"), ToastKind::Warning);
}

} // namespace

_TunnelWidgetState::_TunnelWidgetState(QObject *parent)
    : QObject(parent)
    , localIPController(new QLineEdit(QStringLiteral("127.0.0.1")))
    , localPortController(new QLineEdit(QStringLiteral("3307")))
    , remoteHostController(new QLineEdit(QStringLiteral("127.0.0.1")))
    , remotePortController(new QLineEdit(QStringLiteral("3306")))
    , remarkController(new QLineEdit)
    , forwardServiceLogic(ServiceContainer::instance().ensure<ForwardServiceLogic>())
{
    // The fields are created without a parent and get one when the dialog places them in its form.
    // The remark is left out here, since it plays no part in the explanation line.
    for (QLineEdit *field : {localIPController, localPortController, remoteHostController, remotePortController})
        connect(field, &QLineEdit::textChanged, this, &_TunnelWidgetState::updateTips);
    updateTips();
}

void _TunnelWidgetState::setType(int chosen)
{
    // Anything but RemoteType counts as LocalType, so type is 0 or 1 and exactly one of the two
    // flags is true. A call with 7 gives type 0 and the flags true, false. The tips are updated
    // last because they read the new type.
    type = chosen == RemoteType ? RemoteType : LocalType;
    typeSelected = {type == LocalType, type == RemoteType};
    updateTips();
}

void _TunnelWidgetState::updateTips()
{
    tips.set(tipsFor(type, localPortController->text(), remotePortController->text()));
}

QString _TunnelWidgetState::tipsFor(int type, const QString &localPort, const QString &remotePort)
{
    // The two ports keep their meaning and only swap places in the sentence. With local port 3307
    // and remote port 3306, the local type says that local 3307 leads to 3306 on the server, the
    // remote type that server port 3306 leads to 3307 on this machine.
    const bool local = type == LocalType;
    return QStringLiteral("将") + (local ? QStringLiteral("本地端口:") : QStringLiteral("服务器端口:"))
         + QStringLiteral(" ") + (local ? localPort : remotePort) + QStringLiteral(" 上的连接转发至")
         + (local ? QStringLiteral("服务器") : QStringLiteral("本地")) + QStringLiteral("的: ")
         + (local ? remotePort : localPort) + QStringLiteral(" 端口");
}

TunnelWidget::TunnelWidget(std::shared_ptr<TermModel> model, QWidget *parent)
    : QWidget(parent)
    , termModel(std::move(model))
    , m_state(new _TunnelWidgetState(this))
    , m_scroll(new QScrollArea(this))
    , m_list(new QVBoxLayout)
    , m_empty(new QFrame(this))
    , m_tips(new QLabel(this))
    , m_local(new QToolButton(this))
    , m_remote(new QToolButton(this))
{
    setObjectName(QStringLiteral("tunnelWidget"));
    const AppTheme &theme = AppContext::theme();
    // The texts follow the theme over the dialog's tinted box, whatever the palette says.
    setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(tunnelCss(theme.onSurface)));
    QColor subdued = theme.onSurface;
    subdued.setAlphaF(0.55f);
    QColor border = theme.onSurface;
    border.setAlphaF(0.25f);

    auto *title = new QLabel(QStringLiteral("端口转发"), this);
    title->setObjectName(QStringLiteral("tunnelTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    title->setContentsMargins(4, 4, 4, 8);

    // The list: rows while the host has forwards, a framed note while it has none.
    auto *listBox = new QWidget;
    listBox->setObjectName(QStringLiteral("tunnelList"));
    auto *listOuter = new QVBoxLayout(listBox);
    listOuter->setContentsMargins(0, 0, 6, 0);
    m_list->setSpacing(6);
    listOuter->addLayout(m_list);
    // Keeps a few rows together at the top when they need less than the minimum height of the
    // list.
    listOuter->addStretch();
    m_scroll->setObjectName(QStringLiteral("tunnelListBox"));
    m_scroll->setWidget(listBox);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget, which switches the background fill of its widget on. Done earlier
    // it would be undone, and the list would cover the tinted box of the dialog.
    listBox->setAutoFillBackground(false);

    m_empty->setObjectName(QStringLiteral("tunnelEmpty"));
    m_empty->setFixedHeight(TunnelListMinHeight);
    auto *emptyLayout = new QVBoxLayout(m_empty);
    auto *emptyFrame = new QLabel(QStringLiteral("暂无转发配置"), m_empty);
    emptyFrame->setObjectName(QStringLiteral("tunnelEmptyText"));
    emptyFrame->setTextFormat(Qt::PlainText);
    emptyFrame->setAlignment(Qt::AlignCenter);
    emptyFrame->setStyleSheet(QStringLiteral("QLabel { border: 1px solid %1; border-radius: 6px; padding: 10px 24px; }")
                                  .arg(tunnelCss(border)));
    emptyLayout->addWidget(emptyFrame, 0, Qt::AlignCenter);

    // The form: four labelled fields in one row, the remark below.
    const auto labelled = [this](const QString &label, QLineEdit *field, const QString &name) {
        auto *box = new QWidget(this);
        auto *column = new QVBoxLayout(box);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(2);
        auto *caption = new QLabel(label, box);
        QFont small = caption->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        caption->setFont(small);
        column->addWidget(caption);
        // From here on the box owns the field, so the state's pointers are valid only as long as
        // the form exists.
        field->setParent(box);
        field->setObjectName(name);
        field->setMinimumWidth(0);
        column->addWidget(field);
        return box;
    };
    auto *fields = new QHBoxLayout;
    fields->setSpacing(6);
    fields->addWidget(labelled(QStringLiteral("本地地址"), m_state->localIPController, QStringLiteral("localIPField")), 1);
    fields->addWidget(labelled(QStringLiteral("端口"), m_state->localPortController, QStringLiteral("localPortField")), 1);
    auto *arrow = new QLabel(QStringLiteral("→"), this);
    // The captions make the boxes beside it taller than a field, so the arrow sits at the bottom,
    // raised by 6 pixels, to point from field to field.
    arrow->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    arrow->setContentsMargins(0, 0, 0, 6);
    fields->addWidget(arrow, 0, Qt::AlignBottom);
    fields->addWidget(labelled(QStringLiteral("目标地址"), m_state->remoteHostController, QStringLiteral("remoteHostField")),
                      1);
    fields->addWidget(labelled(QStringLiteral("端口"), m_state->remotePortController, QStringLiteral("remotePortField")),
                      1);

    QWidget *remark = labelled(QStringLiteral("备注"), m_state->remarkController, QStringLiteral("remarkField"));

    m_tips->setObjectName(QStringLiteral("tunnelTips"));
    m_tips->setTextFormat(Qt::PlainText);
    m_tips->setWordWrap(true);

    // The type choice, two segments side by side, and the button that adds.
    m_local->setObjectName(QStringLiteral("localTypeButton"));
    m_local->setText(QStringLiteral("本地"));
    m_remote->setObjectName(QStringLiteral("remoteTypeButton"));
    m_remote->setText(QStringLiteral("远程"));
    // The primary colour is passed twice, for the border and for the fill of the chosen segment.
    // The third colour is the text on that fill, the fourth the text of the segment not chosen.
    const QString segment = QStringLiteral("QToolButton { border: 1px solid %1; padding: 4px 16px; background: transparent; color: %4; }"
                                           "QToolButton:checked { background: %2; color: %3; }")
                                .arg(tunnelCss(theme.primary), tunnelCss(theme.primary), tunnelCss(theme.onPrimary),
                                     tunnelCss(theme.onSurface));
    for (QToolButton *b : {m_local, m_remote}) {
        // A click on a checkable button toggles it before any handler runs, so clicking the chosen
        // segment would switch it off. The showTips handler below sets both buttons from
        // typeSelected again, which leaves one of them checked.
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(segment + (b == m_local ? QStringLiteral("QToolButton { border-top-left-radius: 12px; border-bottom-left-radius: 12px; }") : QStringLiteral("QToolButton { border-top-right-radius: 12px; border-bottom-right-radius: 12px; }")));
    }
    // Connected before showTips on purpose: slots run in the order of their connection, and
    // showTips has to find the new type already set.
    connect(m_local, &QToolButton::clicked, this, [this] { m_state->setType(_TunnelWidgetState::LocalType); });
    connect(m_remote, &QToolButton::clicked, this, [this] { m_state->setType(_TunnelWidgetState::RemoteType); });
    auto *add = new QToolButton(this);
    add->setObjectName(QStringLiteral("forwardButton"));
    add->setText(QStringLiteral("转发端口"));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 14px; "
                                      "padding: 5px 18px; } QToolButton:hover { background: %3; }")
                           .arg(tunnelCss(theme.primary), tunnelCss(theme.onPrimary), tunnelCss(theme.primary.lighter(115))));
    connect(add, &QToolButton::clicked, this, &TunnelWidget::addForward);
    auto *actions = new QHBoxLayout;
    actions->setSpacing(0);
    actions->addWidget(m_local);
    actions->addWidget(m_remote);
    actions->addStretch(1);
    actions->addWidget(add);

    auto *hintTitle = tunnelHeading(QStringLiteral("tips:"), this);
    const QString hintStyle = QStringLiteral("color: %1;").arg(tunnelCss(subdued));
    auto *hint1 = new QLabel(QStringLiteral("1.可使用netstat -tuln命令查看端口监听情况"), this);
    auto *hint2 = new QLabel(
        QStringLiteral("2.如远程无法监听0.0.0.0请检查/etc/ssh/sshd_config配置，打开[GatewayPorts yes]以及[AllowTcpForwarding yes]"),
        this);
    for (QLabel *hint : {hint1, hint2}) {
        hint->setObjectName(QStringLiteral("tunnelHint"));
        hint->setWordWrap(true);
        hint->setStyleSheet(hintStyle);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(tunnelHeading(QStringLiteral("已转发端口"), this));
    layout->addWidget(m_scroll);
    layout->addWidget(m_empty);
    layout->addWidget(tunnelHeading(QStringLiteral("添加端口转发"), this));
    layout->addLayout(fields);
    layout->addWidget(remark);
    layout->addWidget(m_tips);
    layout->addLayout(actions);
    layout->addWidget(hintTitle);
    layout->addWidget(hint1);
    layout->addWidget(hint2);

    const auto showTips = [this] {
        m_tips->setText(m_state->tips.value());
        m_local->setChecked(m_state->typeSelected[0]);
        m_remote->setChecked(m_state->typeSelected[1]);
    };
    connect(&m_state->tips, &ObservableBase::changed, this, showTips);
    // A type chosen anew with equal port texts leaves the text as it was; the segments
    // still follow the choice.
    connect(m_local, &QToolButton::clicked, this, showTips);
    connect(m_remote, &QToolButton::clicked, this, showTips);
    // Observables report later changes only, so the tips and then the rows are filled once by
    // hand.
    showTips();
    connect(&m_state->forwardServiceLogic->state->forwards, &ObservableBase::changed, this, &TunnelWidget::showForwards);
    showForwards();
}

TunnelWidget::~TunnelWidget() = default;

BlurredDialog *TunnelWidget::open(std::shared_ptr<TermModel> termModel)
{
    return showNewDialog(new TunnelWidget(std::move(termModel)), Width);
}

QString TunnelWidget::rowText(int position, const ForwardModel &forward)
{
    const QString at = QString::number(position);
    if (forward.type == QLatin1String(ForwardModel::LocalType))
        return at + QStringLiteral(": 本地的") + forward.localIP + u':' + forward.localPort
             + QStringLiteral(" → 转发至远程的") + forward.remoteHost + u':' + forward.remotePort;
    return at + QStringLiteral(": 远程的") + forward.remoteHost + u':' + forward.remotePort
         + QStringLiteral(" → 转发至本地的") + forward.localIP + u':' + forward.localPort;
}

void TunnelWidget::showForwards()
{
    // takeAt passes the layout item to the caller, who must delete it, but not the widget in it.
    // The widget goes through deleteLater because a rebuild can start inside a click on that row's
    // own delete button, which must survive until the click is handled.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    // A tab without a model or without a host is treated like a host without forwards, so the note
    // appears.
    const QList<std::shared_ptr<ForwardModel>> forwards = termModel && termModel->host ? m_state->forwardServiceLogic->getForwardsByHostUUID(termModel->host->id)
                                                                                       : QList<std::shared_ptr<ForwardModel>>();
    for (int i = 0; i < forwards.size(); ++i)
        m_list->addWidget(row(i + 1, forwards.at(i)));
    const bool none = forwards.isEmpty();
    // Exactly one of the list and the note is visible at a time.
    m_scroll->setVisible(!none);
    m_empty->setVisible(none);
    if (!none) {
        // As high as the rows, between the two bounds; longer lists scroll.
        m_scroll->widget()->adjustSize();
        // Measured after adjustSize, so that the new rows count. Content of 60 pixels gives a list
        // 100 high, 190 stays 190, and 500 is cut to 280 and scrolls.
        const int wanted = m_scroll->widget()->sizeHint().height();
        m_scroll->setFixedHeight(std::clamp(wanted, TunnelListMinHeight, TunnelListMaxHeight));
    }
}

QWidget *TunnelWidget::row(int position, const std::shared_ptr<ForwardModel> &forward)
{
    const AppTheme &theme = AppContext::theme();
    QColor border = theme.onSurface;
    border.setAlphaF(0.2f);
    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("forwardRow"));
    // The selector names this one frame. QLabel derives from QFrame, so a plain QFrame rule would
    // draw a border around both texts as well.
    box->setStyleSheet(QStringLiteral("QFrame#forwardRow { border: 1px solid %1; border-radius: 6px; }").arg(tunnelCss(border)));
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(10, 6, 6, 6);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    // Names and addresses are what the user typed, or what a restored backup brought.
    auto *name = new QLabel(forward->name.isEmpty() ? QStringLiteral("暂无备注") : forward->name, box);
    name->setObjectName(QStringLiteral("forwardRowName"));
    name->setTextFormat(Qt::PlainText);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    auto *text = new QLabel(rowText(position, *forward), box);
    text->setObjectName(QStringLiteral("forwardRowText"));
    text->setTextFormat(Qt::PlainText);
    lines->addWidget(name);
    lines->addWidget(text);
    layout->addLayout(lines, 1);

    auto *remove = new QToolButton(box);
    remove->setObjectName(QStringLiteral("deleteForwardButton"));
    remove->setToolTip(QStringLiteral("删除"));
    remove->setAutoRaise(true);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setIcon(term_icons::icon(term_icons::Glyph::Delete, theme.error, 18));
    remove->setIconSize(QSize(18, 18));
    // The handler copies the id and the name instead of holding the record, so it works on the
    // values this row was built with.
    connect(remove, &QToolButton::clicked, this, [this, uuid = forward->uuid, forwardName = forward->name] {
        QCoro::Task<void> deleting = tunnelDelete(m_state->forwardServiceLogic, uuid, forwardName);
        // Nothing is left to do at the end, as the coroutine reports its own outcome and the list
        // follows the service.
        QCoro::connect(std::move(deleting), this, [] {});
    });
    layout->addWidget(remove, 0, Qt::AlignVCenter);
    return box;
}

void TunnelWidget::addForward()
{
    const QString localIP = m_state->localIPController->text().trimmed();
    const QString localPort = m_state->localPortController->text().trimmed();
    const QString remoteHost = m_state->remoteHostController->text().trimmed();
    const QString remotePort = m_state->remotePortController->text().trimmed();
    // The check runs on the trimmed texts, so a field of blanks counts as missing, and nothing is
    // saved or started then. The remark is optional and is stored as typed.
    if (localIP.isEmpty() || localPort.isEmpty() || remoteHost.isEmpty() || remotePort.isEmpty()) {
        showToastFlat(QStringLiteral("请补充完整内容"), QStringLiteral("请补充完整内容"), ToastKind::Warning);
        return;
    }
    auto forward = std::make_shared<ForwardModel>();
    forward->uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    forward->name = m_state->remarkController->text();
    forward->hostUUID = termModel && termModel->host ? termModel->host->id : QString();
    // The type travels as text, "0" or "1". rowText compares that text with the constant of
    // ForwardModel, so the numbers of the state class have to agree with the model's.
    forward->type = QString::number(m_state->type);
    forward->localIP = localIP;
    forward->localPort = localPort;
    forward->remoteHost = remoteHost;
    forward->remotePort = remotePort;
    forward->isRunning = false;
    // Saved whatever the start gives, as the record is the user's to keep or delete.
    QCoro::Task<Result<void>> saving = m_state->forwardServiceLogic->addForward(forward);
    QCoro::connect(std::move(saving), this, [](const Result<void> &saved) {
        if (!saved)
            qWarning().noquote() << "Saving a port forward failed:" << saved.error().message;
    });
    // Without a model there is no session to start the forward on, but the record has already gone
    // to the service.
    if (!termModel)
        return;
    // The start gets a copy of the record, so whatever it does with that copy does not reach the
    // saved object.
    QCoro::Task<void> starting = tunnelStart(termModel, *forward);
    // Tied to the model and not to the dialog, because the user may close the dialog before the
    // start is decided.
    QCoro::connect(std::move(starting), termModel.get(), [] {});
}

} // namespace tavrix
