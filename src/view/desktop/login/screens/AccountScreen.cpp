/*
 * Builds the frame shared by the account screens and the parts they are filled with. The
 * constructor places a headline, the empty m_body and a back button in a centred column; the add
 * methods then append to m_body, so the order of calls is the order on screen. Checks are attached
 * as the fields are made but run only through validateAll() or a field's own validate().
 * closeScreen() ends the countdowns before the screen is deleted.
 */
#include "AccountScreen.h"

#include "view/common/AppContext.h"
#include "view/common/PaintedIcon.h"
#include "view/desktop/login/EmailCodeButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

AccountScreen::AccountScreen(QWidget *parent)
    : QWidget(parent)
    , m_body(new QVBoxLayout)
{
    // A QWidget subclass without its own painting draws a style sheet background only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("accountScreen"));
    auto *column = new QWidget(this);
    column->setFixedWidth(400);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // The same headline as the login page's.
    auto *heading = new QLabel(QStringLiteral("Tavrix"));
    heading->setObjectName(QStringLiteral("screenTitle"));
    QFont font = heading->font();
    font.setPixelSize(45);
    font.setBold(true);
    heading->setFont(font);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    layout->addSpacing(8);
    m_body->setSpacing(16);
    // m_body goes in while still empty, between the headline and the back button, so that whatever
    // is added to it later appears above that button.
    layout->addLayout(m_body);

    const QColor iconColor = AppContext::theme().textButton;
    const QIcon logInIcon = gridLineIcon(18, iconColor, 2, [](QPainter &p) {
        p.drawLine(QPointF(14, 4), QPointF(19, 4));
        p.drawLine(QPointF(19, 4), QPointF(19, 20));
        p.drawLine(QPointF(19, 20), QPointF(14, 20));
        p.drawLine(QPointF(4, 12), QPointF(15, 12));
        p.drawLine(QPointF(11, 8), QPointF(15, 12));
        p.drawLine(QPointF(11, 16), QPointF(15, 12));
    });
    auto *back = new QPushButton(logInIcon, QStringLiteral("登录"));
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

// The search goes through all levels of children, so it finds the buttons nested in the column.
// EmailCodeButton::cancel() cannot be undone, so call this only for a screen that is going away.
void AccountScreen::closeScreen()
{
    for (EmailCodeButton *button : findChildren<EmailCodeButton *>())
        button->cancel();
}

AccountField *AccountScreen::addField(const QString &name, const QString &hint, AccountField::Check check,
                                      bool password)
{
    auto *field = new AccountField(hint, std::move(check), password);
    field->setObjectName(name);
    m_body->addWidget(field);
    return field;
}

// codeField must already be in m_body, as addField() leaves it. It is taken out first so that it
// does not belong to two layouts. The new row goes to the end of m_body, so a field added in
// between would end up above the code.
EmailCodeButton *AccountScreen::addCodeRow(const QString &buttonName, AccountField *codeField)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    m_body->removeWidget(codeField);
    row->addWidget(codeField, 1);
    auto *button = new EmailCodeButton;
    button->setObjectName(buttonName);
    // Level with the field, above the field's message.
    row->addWidget(button, 0, Qt::AlignTop);
    m_body->addLayout(row);
    return button;
}

void AccountScreen::addProvenAddress(AccountField *&address, AccountField *&code, EmailCodeButton *&button,
                                     const QString &addressName, const QString &addressHint,
                                     const QString &addressMessage, const QString &codeName,
                                     const QString &codeMessage, const QString &buttonName)
{
    address = addField(addressName, addressHint, AccountField::required(addressMessage));
    code = addField(codeName, QStringLiteral("邮箱验证码"), AccountField::required(codeMessage));
    button = addCodeRow(buttonName, code);
    // The click handler outlives this call, so it captures copies of the pointers instead of the
    // reference parameters. The address is read at each press and therefore includes later edits.
    AccountField *const typed = address;
    EmailCodeButton *const asking = button;
    connect(button, &QPushButton::clicked, this, [typed, asking] { asking->request(typed->text()); });
}

// Passes the addresses of the caller's two pointers into the checks, so those variables must live
// as long as the fields and stay in place. Members of the screen meet this; locals of a calling
// function would not.
void AccountScreen::addPasswordPair(AccountField *&password, AccountField *&confirm)
{
    // Each check reads the other field through the caller's member, set once both exist.
    password = addField(QStringLiteral("pwdField"), QStringLiteral("密码"),
                        passwordCheck(QStringLiteral("请输入密码"), &confirm), true);
    confirm = addField(QStringLiteral("confirmField"), QStringLiteral("确认密码"),
                       passwordCheck(QStringLiteral("请输入确认密码"), &password), true);
}

// The button comes back with no click handler; connecting it is left to the caller.
QPushButton *AccountScreen::addActionButton(const QString &name, const QString &text)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setToolTip(QStringLiteral("Extended"));
    button->setFixedHeight(50);
    button->setCursor(Qt::PointingHandCursor);
    m_body->addWidget(button);
    return button;
}

bool AccountScreen::validateAll(const QList<AccountField *> &fields)
{
    bool passed = true;
    // validate() stands to the left of && on purpose: the other way round, the first failure would
    // skip the remaining fields and their messages would not be shown. An empty list passes.
    for (AccountField *field : fields)
        passed = field->validate() && passed;
    return passed;
}

// Takes a pointer to the other field's pointer because that field may not exist yet when the check
// is made; while it is null the comparison is skipped. The empty test comes first: with "abc" in
// one field and nothing in the other, the filled one reports the mismatch and the empty one its
// own message.
AccountField::Check AccountScreen::passwordCheck(const QString &emptyMessage, const AccountField *const *other)
{
    return [emptyMessage, other](const QString &text) {
        if (text.isEmpty())
            return emptyMessage;
        if (*other && text != (*other)->text())
            return QStringLiteral("两次密码不一致，请确认密码");
        return QString();
    };
}

} // namespace tavrix
