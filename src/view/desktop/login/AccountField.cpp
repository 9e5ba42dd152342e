#include "AccountField.h"

#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace tavrix {

AccountField::AccountField(const QString &hint, Check check, bool password, QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(this))
    , m_message(new QLabel(this))
    , m_check(std::move(check))
{
    m_edit->setPlaceholderText(hint);
    m_edit->setMinimumHeight(44);
    if (password)
        m_edit->setEchoMode(QLineEdit::Password);
    m_message->setObjectName(QStringLiteral("fieldMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(QStringLiteral("color: #E5484D; font-size: 12px; padding-left: 12px;"));
    m_message->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_edit);
    layout->addWidget(m_message);
    connect(m_edit, &QLineEdit::textChanged, this, &AccountField::textChanged);
}

QString AccountField::text() const
{
    return m_edit->text();
}

QString AccountField::message() const
{
    return m_message->isHidden() ? QString() : m_message->text();
}

bool AccountField::validate()
{
    const QString failure = m_check ? m_check(m_edit->text()) : QString();
    m_message->setText(failure);
    m_message->setVisible(!failure.isEmpty());
    m_edit->setProperty("error", !failure.isEmpty());
    m_edit->style()->unpolish(m_edit);
    m_edit->style()->polish(m_edit);
    return failure.isEmpty();
}

AccountField::Check AccountField::required(const QString &message)
{
    return [message](const QString &text) { return text.isEmpty() ? message : QString(); };
}

} // namespace tavrix
