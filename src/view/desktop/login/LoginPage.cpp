/*
 * Shows the sign-in form and stacks the other account screens over it. The form is entry 0 of
 * m_stack and stays there; push() puts a screen on top and makes it current, and pop() removes it
 * and uncovers what lies below. Text and agreement changes flow by signals into m_name, m_password
 * and m_agreed, which login() reads once the field checks pass. The bottom sheet is a direct child
 * of the page outside the stack, and its choices come back as push() calls.
 */
#include "LoginPage.h"

#include "AccountField.h"
#include "LoginLogic.h"
#include "MoreSheet.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/common/util/Toast.h"
#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "screens/Register.h"
#include "screens/UpdateEmail.h"
#include "screens/UpdatePwd.h"
#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"
#include "view/desktop/index/IndexPage.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCoroTask>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tavrix {

namespace {

// The strokes use grid units, not the icon's 18 pixels: both run from 5 to 19 and cross at (12,
// 12).
QIcon loginPlusIcon(const QColor &color)
{
    return gridLineIcon(18, color, 2, [](QPainter &p) {
        p.drawLine(QPointF(12, 5), QPointF(12, 19));
        p.drawLine(QPointF(5, 12), QPointF(19, 12));
    });
}

// Here the coordinates fit the 18-pixel icon itself: the dots sit at 4, 9 and 14, so the middle
// one is at the centre (9, 9). Each is 3.2 wide, which leaves gaps of 1.8.
QIcon loginDotsIcon(const QColor &color)
{
    return paintedIcon(18, [color](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        for (const qreal x : {4.0, 9.0, 14.0})
            p.drawEllipse(QPointF(x, 9), 1.6, 1.6);
    });
}

// The button starts without a parent and gets one from the layout it is added to. "flat" is
// QPushButton's own property, the same as setFlat(true).
QPushButton *loginTextButton(const QString &text, const QString &name, const QIcon &icon)
{
    auto *button = new QPushButton(icon, text);
    button->setObjectName(name);
    button->setProperty("flat", true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

void LoginPage::registerRoute()
{
    IndexPage::registerRoute(QStringLiteral("/login"), [] { return new LoginPage; });
}

LoginPage::LoginPage(QWidget *parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("loginPage"));
    auto &container = ServiceContainer::instance();
    // Only the login logic is kept. The other three results are dropped here, and
    // LoginLogic::login() asks the container for the same services again.
    m_logic = container.ensure<LoginLogic>();
    container.ensure<UserServiceLogic>();
    container.ensure<IndexLogic>();
    container.ensure<MenuLogic>();
    const AppTheme &theme = AppContext::theme();
    // The agreement box: a clear outline, filled with the primary colour when ticked.
    setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 14px; height: 14px; border-radius: 4px;"
                                 " border: 2px solid %1; background: transparent; }"
                                 "QCheckBox::indicator:checked { background: %2; border-color: %2; }")
                      .arg(theme.hint.name(), theme.primary.name()));
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The form has to go in first: topScreen() and pop() take the bottom entry of the stack to be
    // the form.
    m_stack->addWidget(buildForm());
}

LoginPage::~LoginPage() = default;

// Builds a 400-wide column centred in the form by stretches above and below it and by its
// horizontal alignment. The fields, the agreement box and their connections to the page's members
// are made here, so login() may run only after this.
QWidget *LoginPage::buildForm()
{
    const AppTheme &theme = AppContext::theme();
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("loginForm"));
    auto *column = new QWidget(form);
    column->setFixedWidth(400);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *title = new QLabel(QStringLiteral("Tavrix"));
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont headline = title->font();
    headline.setPixelSize(45);
    headline.setBold(true);
    title->setFont(headline);
    layout->addWidget(title);
    layout->addSpacing(8);

    m_nameField = new AccountField(QStringLiteral("用户名/邮箱"), AccountField::required(QStringLiteral("请输入用户名/邮箱")));
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_passwordField = new AccountField(QStringLiteral("密码"), AccountField::required(QStringLiteral("请输入密码")), true);
    m_passwordField->setObjectName(QStringLiteral("passwordField"));
    // These copies are what login() sends, whereas validate() checks the field. Without the
    // connections a filled field would pass its check and an empty text would be sent.
    connect(m_nameField, &AccountField::textChanged, this, [this](const QString &text) { m_name = text; });
    connect(m_passwordField, &AccountField::textChanged, this, [this](const QString &text) { m_password = text; });
    layout->addWidget(m_nameField);
    layout->addWidget(m_passwordField);

    auto *loginButton = new QPushButton(QStringLiteral("登录"));
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setToolTip(QStringLiteral("登录"));
    loginButton->setFixedHeight(50);
    loginButton->setCursor(Qt::PointingHandCursor);
    connect(loginButton, &QPushButton::clicked, this, &LoginPage::login);
    layout->addWidget(loginButton);

    auto *agreementRow = new QHBoxLayout;
    agreementRow->setSpacing(6);
    m_agreement = new QCheckBox;
    m_agreement->setObjectName(QStringLiteral("agreementBox"));
    m_agreement->setCursor(Qt::PointingHandCursor);
    connect(m_agreement, &QCheckBox::toggled, this, [this](bool on) { m_agreed = on; });
    // Drawn as a link; no agreement text exists to open, so a tap on it does nothing.
    auto *agreementLabel = new QLabel(QStringLiteral("我已阅读并接受用户协议"));
    agreementLabel->setObjectName(QStringLiteral("agreementLabel"));
    agreementLabel->setTextFormat(Qt::PlainText);
    agreementLabel->setStyleSheet(QStringLiteral("color: #2196F3; font-size: 14px;"));
    agreementRow->addWidget(m_agreement);
    agreementRow->addWidget(agreementLabel);
    agreementRow->addStretch(1);
    layout->addLayout(agreementRow);

    auto *links = new QHBoxLayout;
    auto *registerButton = loginTextButton(QStringLiteral("注册"), QStringLiteral("registerButton"),
                                           loginPlusIcon(theme.textButton));
    auto *moreButton = loginTextButton(QStringLiteral("更多"), QStringLiteral("moreButton"),
                                       loginDotsIcon(theme.textButton));
    // The screen is made on each press, so it opens with new fields; push() hands it to the stack,
    // which becomes its parent owner.
    connect(registerButton, &QPushButton::clicked, this, [this] { push(new Register); });
    connect(moreButton, &QPushButton::clicked, this, &LoginPage::openMoreSheet);
    links->addWidget(registerButton);
    links->addStretch(1);
    links->addWidget(moreButton);
    layout->addLayout(links);

    auto *outer = new QVBoxLayout(form);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return form;
}

void LoginPage::login()
{
    // Both checks run, so that each failing field shows its message.
    const bool nameOk = m_nameField->validate();
    const bool passwordOk = m_passwordField->validate();
    if (!nameOk || !passwordOk)
        return;
    // Tested after the fields, so the toast about the agreement appears only once both entries
    // pass.
    if (!m_agreed) {
        showToastFlat(QStringLiteral("登陆失败"), QStringLiteral("请先阅读并同意用户协议"), ToastKind::Error);
        return;
    }
    // The logic outlives this page: a reply that comes after a navigation is still handled.
    QCoro::connect(m_logic->login(m_name, m_password), qApp, [](bool) {});
}

// A count of 1 means the form alone. Above that the current widget is the top one, because push()
// selects what it adds and pop() selects the last entry left.
QWidget *LoginPage::topScreen() const
{
    return m_stack->count() > 1 ? m_stack->currentWidget() : nullptr;
}

// Takes over the screen: adding it to the stack gives it a parent, and its back signal leads to
// pop(). Screens may pile up, and each pop() takes off one.
void LoginPage::push(AccountScreen *screen)
{
    connect(screen, &AccountScreen::backToLogin, this, &LoginPage::pop);
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
}

void LoginPage::pop()
{
    QWidget *top = topScreen();
    if (!top)
        return;
    // Its countdowns stop now, not when the deferred deletion comes.
    if (auto *screen = qobject_cast<AccountScreen *>(top))
        screen->closeScreen();
    // removeWidget() only takes the screen out of the layout, so it still has to be deleted. That
    // is deferred because pop() can run inside a click of the screen's own back button. With the
    // form and one screen the count falls from 2 to 1, and index 0, the form, is selected.
    m_stack->removeWidget(top);
    top->deleteLater();
    m_stack->setCurrentIndex(m_stack->count() - 1);
}

// Keeps at most one open sheet: a call while one is up does nothing. The sheet is not part of the
// stack, so raise() is what places it above the form.
void LoginPage::openMoreSheet()
{
    if (moreSheet())
        return;
    auto *sheet = new MoreSheet(this);
    connect(sheet, &MoreSheet::resetPasswordChosen, this, [this] { push(new UpdatePwd); });
    connect(sheet, &MoreSheet::changeEmailChosen, this, [this] { push(new UpdateEmail); });
    sheet->show();
    sheet->raise();
}

// A closed sheet stays a child of the page until its deferred deletion runs. Skipping those marked
// "closing" lets a new sheet open at once instead of being blocked by the old one.
MoreSheet *LoginPage::moreSheet() const
{
    for (auto *sheet : findChildren<MoreSheet *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!sheet->property("closing").toBool())
            return sheet;
    }
    return nullptr;
}

} // namespace tavrix
