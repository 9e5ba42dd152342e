/*
 * Shows the held account and carries out the log-out. The constructor fills the labels once from
 * the state in UserServiceLogic, then starts a refresh whose failure is only logged. A click on
 * the button reaches logout(), which passes the shared logic objects to the coroutine signOut(),
 * so the sign-out can finish even when the widget is gone.
 */
#include "UserInfo.h"

#include "core/logic/index/IndexLogic.h"
#include "core/logic/menu/MenuLogic.h"
#include "core/logic/user/UserServiceLogic.h"
#include "core/model/UserModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/DialogHelper.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcUserInfo, "tavrix.user")

namespace tavrix {

namespace {

// A value that is absent and one that is present but empty read the same: both give the
// placeholder.
QString accountText(const std::optional<QString> &value)
{
    return value && !value->isEmpty() ? *value : QStringLiteral("未设置");
}

QLabel *userInfoCaption(const QString &text)
{
    auto *caption = new QLabel(text);
    caption->setStyleSheet(QStringLiteral("font-size: 13px; color: gray;"));
    return caption;
}

QLabel *userInfoValue(const QString &name)
{
    auto *value = new QLabel;
    value->setObjectName(name);
    // QLabel guesses the format by default, so a name such as "<b>x</b>" would be rendered as
    // markup without this line.
    value->setTextFormat(Qt::PlainText); // the server's texts
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value->setStyleSheet(QStringLiteral("font-size: 16px;"));
    return value;
}

// Runs apart from the dialog: a tap outside may close it while the account is removed.
QCoro::Task<void> signOut(QPointer<UserInfo> dialog, std::shared_ptr<UserServiceLogic> users,
                          std::shared_ptr<MenuLogic> menu, std::shared_ptr<IndexLogic> index)
{
    // With no account held, only the removal is skipped; the steps after it still run.
    if (const auto user = users->state->user.value()) {
        auto deleting = users->deleteUser(user);
        const Result<void> deleted = co_await std::move(deleting);
        // A failed removal is logged and does not stop the sign-out: the login page opens either
        // way.
        if (!deleted)
            qCWarning(lcUserInfo) << "The account could not be removed:" << deleted.error().message;
    }
    // The QPointer turns null if the widget was destroyed during the co_await above, so it must be
    // tested here and not before.
    if (dialog)
        BlurredDialog::closeFor(dialog);
    menu->selectMenu(QStringLiteral("login"));
    index->navigate(QStringLiteral("/login"));
}

} // namespace

UserInfo::UserInfo(QWidget *parent)
    : QWidget(parent)
    , m_userServiceLogic(ServiceContainer::instance().ensure<UserServiceLogic>())
    , m_menuLogic(ServiceContainer::instance().ensure<MenuLogic>())
    , m_indexLogic(ServiceContainer::instance().ensure<IndexLogic>())
    , m_name(userInfoValue(QStringLiteral("userName")))
    , m_email(userInfoValue(QStringLiteral("userEmail")))
    , m_logout(new QPushButton(QStringLiteral("退出登录")))
{
    setObjectName(QStringLiteral("userInfo"));
    setFixedSize(ContentWidth, ContentHeight);

    auto *title = new QLabel(QStringLiteral("用户信息"));
    title->setObjectName(QStringLiteral("userInfoTitle"));
    QFont font = title->font();
    font.setPixelSize(22);
    font.setBold(true);
    title->setFont(font);

    // Without an account the name reads "未登录" and the e-mail stays blank; with one, each missing
    // field gets its own placeholder.
    const auto user = m_userServiceLogic->state->user.value();
    m_name->setText(user ? accountText(user->name) : QStringLiteral("未登录"));
    m_email->setText(user ? accountText(user->email) : QString());

    m_logout->setObjectName(QStringLiteral("logoutButton"));
    m_logout->setCursor(Qt::PointingHandCursor);
    connect(m_logout, &QPushButton::clicked, this, &UserInfo::logout);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(title);
    layout->addSpacing(20);
    layout->addWidget(userInfoCaption(QStringLiteral("用户名")));
    layout->addWidget(m_name);
    layout->addSpacing(14);
    layout->addWidget(userInfoCaption(QStringLiteral("邮箱")));
    layout->addWidget(m_email);
    layout->addStretch(1);
    layout->addWidget(m_logout, 0, Qt::AlignLeft);

    // The dialog is drawn from the account held now; the refresh does not redraw it.
    QCoro::connect(m_userServiceLogic->fetchUser(), qApp, [](const Result<void> &refreshed) {
        // The context object is qApp and not this widget, so a failure is still logged after the
        // dialog has closed.
        if (!refreshed)
            qCInfo(lcUserInfo) << "The account refresh failed:" << refreshed.error().message;
    });
}

BlurredDialog *UserInfo::open()
{
    return showNewDialog(new UserInfo, ContentWidth + 32); // the dialog's padding is 16 a side
}

void UserInfo::logout()
{
    // The coroutine gets its own shared pointers and a QPointer to this widget, and qApp as
    // context, so closing the dialog does not cut it short.
    QCoro::connect(signOut(this, m_userServiceLogic, m_menuLogic, m_indexLogic), qApp, [] {});
}

} // namespace tavrix
