#include "AccountScreen.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

QLabel *accountScreenNote(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("comingSoon"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: gray; font-size: 14px;"));
    return label;
}

} // namespace

AccountScreen::AccountScreen(const QString &title, QWidget *parent) : QWidget(parent), m_body(new QVBoxLayout)
{
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("accountScreen"));
    auto *column = new QWidget(this);
    column->setFixedWidth(400);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("screenTitle"));
    QFont font = heading->font();
    font.setPointSizeF(font.pointSizeF() * 2);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    m_body->setSpacing(12);
    layout->addLayout(m_body);

    auto *back = new QPushButton(QStringLiteral("登录"));
    back->setObjectName(QStringLiteral("backToLoginButton"));
    back->setProperty("flat", true);
    back->setCursor(Qt::PointingHandCursor);
    connect(back, &QPushButton::clicked, this, &AccountScreen::backToLogin);
    layout->addWidget(back, 0, Qt::AlignLeft);

    auto *outer = new QVBoxLayout(this);
    outer->addStretch(1);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
}

Register::Register(QWidget *parent) : AccountScreen(QStringLiteral("注册"), parent)
{
    setObjectName(QStringLiteral("registerScreen"));
    body()->addWidget(accountScreenNote(QStringLiteral("注册功能即将推出")));
}

UpdatePwd::UpdatePwd(QWidget *parent) : AccountScreen(QStringLiteral("重置密码"), parent)
{
    setObjectName(QStringLiteral("updatePwdScreen"));
    body()->addWidget(accountScreenNote(QStringLiteral("重置密码功能即将推出")));
}

UpdateEmail::UpdateEmail(QWidget *parent) : AccountScreen(QStringLiteral("更换绑定邮箱"), parent)
{
    setObjectName(QStringLiteral("updateEmailScreen"));
    body()->addWidget(accountScreenNote(QStringLiteral("更换绑定邮箱功能即将推出")));
}

} // namespace tavrix
