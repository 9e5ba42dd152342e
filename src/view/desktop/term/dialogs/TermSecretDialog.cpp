/*
 * Builds a form that takes one line of hidden text and reports it through signals. The constructor
 * creates the field, the eye button and the buttons, and setRevealed keeps echo mode, icon and
 * tooltip in step whenever the eye is toggled. Enter in the field is routed through the "确定"
 * button, so accepted is emitted from a single place. Empty text is passed on like any other.
 */
#include "TermSecretDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

// An eye, struck through while the text is hidden.
QIcon eyeIcon(bool struck, const QColor &color)
{
    QPixmap pixmap(QSize(40, 40));
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3));
    QPainterPath lid;
    // Two curves between the corners (4,20) and (36,20) form the lid. A quadratic curve goes only
    // halfway to its control point, so with controls at y 4 and 36 the eye spans y 12 to 28.
    lid.moveTo(4, 20);
    lid.quadTo(20, 4, 36, 20);
    lid.quadTo(20, 36, 4, 20);
    p.drawPath(lid);
    p.setBrush(color);
    p.drawEllipse(QPointF(20, 20), 5, 5);
    if (struck)
        p.drawLine(QPointF(8, 34), QPointF(32, 6));
    return QIcon(pixmap);
}

} // namespace

TermSecretDialog::TermSecretDialog(const TermSecretRequest &request, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("termSecretDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    m_title = new QLabel(request.title, this);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    // A keyboard-interactive prompt is the server's text: shown as it is, never as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    layout->addWidget(m_title);

    auto *label = new QLabel(request.label, this);
    label->setObjectName(QStringLiteral("fieldLabel"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);

    auto *fieldRow = new QHBoxLayout;
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("secretField"));
    m_field->setPlaceholderText(request.hint);
    m_field->setEchoMode(QLineEdit::Password);
    // The bullet the field hides the text behind, whatever the style would pick.
    m_field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;"));
    label->setBuddy(m_field);
    fieldRow->addWidget(m_field, 1);
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("revealButton"));
    m_reveal->setCheckable(true);
    m_reveal->setAutoRaise(true);
    // A click on the eye leaves the keyboard focus in the field, so typing can go on.
    m_reveal->setFocusPolicy(Qt::NoFocus);
    fieldRow->addWidget(m_reveal);
    layout->addLayout(fieldRow);
    // Called once by hand, since toggled has not fired yet and the button would have no icon or
    // tooltip. It uses both m_field and m_reveal, so they must exist by now.
    setRevealed(false);
    connect(m_reveal, &QToolButton::toggled, this, &TermSecretDialog::setRevealed);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Otherwise m_cancel stays null, which is what isCancellable reads, and this widget never
    // emits rejected.
    if (request.cancellable) {
        m_cancel = new QPushButton(QStringLiteral("取消"), this);
        m_cancel->setObjectName(QStringLiteral("cancelButton"));
        // Push buttons in a QDialog are auto-default and would take over Enter when focused; this
        // keeps "确定" as the default.
        m_cancel->setAutoDefault(false);
        buttons->addWidget(m_cancel);
        connect(m_cancel, &QPushButton::clicked, this, &TermSecretDialog::rejected);
    }
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, [this] { Q_EMIT accepted(m_field->text()); });
    // click() does nothing on a disabled button, so disabling "确定" would block Enter as well.
    connect(m_field, &QLineEdit::returnPressed, m_ok, &QPushButton::click);
    // Setting the focus on this widget, as the prompter does after showing it, puts the cursor in
    // the field.
    setFocusProxy(m_field);
}

void TermSecretDialog::setRevealed(bool revealed)
{
    // Changes only what is drawn; text() returns the real characters in either mode.
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    // The colour is read from the palette at each toggle, so a changed theme shows from the next
    // toggle on.
    m_reveal->setIcon(eyeIcon(!revealed, palette().color(QPalette::WindowText)));
    m_reveal->setToolTip(revealed ? QStringLiteral("隐藏") : QStringLiteral("显示"));
}

} // namespace tavrix
