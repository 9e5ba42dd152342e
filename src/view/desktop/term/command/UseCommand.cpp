/*
 * Lets the user fill in a snippet's parameters and send the result to the current terminal or to
 * all of them. The snippet is read from the shared view state at construction, so it must be
 * stored there before open() is called. Each change in a parameter field computes the whole text
 * again from the snippet's original code and puts it in the code field. Sending takes its text
 * from that code field, moves the focus to the terminal and then closes the dialog, in that order.
 */
#include "UseCommand.h"

#include "CommandCodeField.h"
#include "core/logic/command/CommandLogic.h"
#include "core/model/HostModel.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/terminal/TerminalModel.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"
#include "view/desktop/term/TermPage.h"
#include "view/desktop/term/input_box/ExpandableInputBox.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavrix {

namespace use_command {
constexpr int Margin = 15;
constexpr int FieldHeight = 35;
} // namespace use_command

UseCommand::UseCommand(QWidget *parent)
    : QWidget(parent)
{
    using namespace use_command;
    setObjectName(QStringLiteral("useCommand"));
    auto &container = ServiceContainer::instance();
    m_viewState = container.ensure<CommandLogic>()->state;
    // There may be no terminal logic. m_termState then stays null, and both buttons send nothing
    // and merely close the dialog.
    if (auto term = container.find<TermLogic>())
        m_termState = term->state;
    m_command = m_viewState->usingCommand.value();

    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("命令发送窗口"));
    title->setObjectName(QStringLiteral("useCommandTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    layout->addWidget(title);

    m_codeField = new CommandCodeField(CommandCodeField::Lines::Wrap);
    m_codeField->setObjectName(QStringLiteral("useCommandCode"));
    layout->addWidget(m_codeField, 2);

    // Without a snippet, or with one that has no parameter list, this is empty: the label is
    // hidden and no fields are made.
    const QList<CommandParameter> params = m_command && m_command->codeParams ? *m_command->codeParams
                                                                              : QList<CommandParameter>();
    auto *paramsLabel = new QLabel(QStringLiteral("命令参数: "));
    paramsLabel->setObjectName(QStringLiteral("useCommandParamsLabel"));
    paramsLabel->setVisible(!params.isEmpty());
    layout->addWidget(paramsLabel);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("useCommandParams"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The child selectors reach the list widget inside the viewport but not the fields within it,
    // so the dialog's own ground shows through and the fields keep their own style.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *list = new QWidget;
    auto *fields = new QVBoxLayout(list);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(6);
    // White text as on the dark ground; the light theme's ground needs its own dark text.
    const QColor text = theme.dark ? QColor(Qt::white) : theme.onSurface;
    QColor underline = theme.onSurface;
    underline.setAlphaF(0.25f);
    for (const CommandParameter &param : params) {
        auto *field = new QLineEdit;
        field->setObjectName(QStringLiteral("useCommandParam"));
        field->setFixedHeight(FieldHeight);
        field->setFrame(false);
        field->setPlaceholderText(param.paramName);
        field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; font-size: 14px; background: transparent;"
                                            " border: none; border-radius: 0; padding: 0 12px; border-bottom: 1px solid %2; }")
                                 .arg(text.name(), underline.name(QColor::HexArgb)));
        field->installEventFilter(this);
        // Typing, moving the cursor and selecting all lead to the same slot. Its repeated calls
        // are harmless, as it always starts from the original code.
        connect(field, &QLineEdit::textChanged, this, &UseCommand::applyParams);
        connect(field, &QLineEdit::cursorPositionChanged, this, &UseCommand::applyParams);
        connect(field, &QLineEdit::selectionChanged, this, &UseCommand::applyParams);
        // The fields are stored in the order of the parameters, because substitute pairs value and
        // parameter by index alone.
        m_paramControllers.append(field);
        fields->addWidget(field);
    }
    // Takes up the spare height, so that a few fields stay together at the top of the area.
    fields->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *current = new QPushButton(QStringLiteral("发送到当前窗口"));
    current->setObjectName(QStringLiteral("useSendCurrentButton"));
    auto *all = new QPushButton(QStringLiteral("发送到全部窗口"));
    all->setObjectName(QStringLiteral("useSendAllButton"));
    for (QPushButton *b : {current, all}) {
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                        " padding: 6px 10px; }"
                                        "QPushButton:hover { background: %2; border-radius: 6px; }")
                             .arg(theme.primary.name(), QColor(theme.primary.red(), theme.primary.green(),
                                                               theme.primary.blue(), 30)
                                                            .name(QColor::HexArgb)));
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(current, &QPushButton::clicked, this, &UseCommand::sendToCurrent);
    connect(all, &QPushButton::clicked, this, &UseCommand::sendToAll);

    // At first the code appears with its placeholders still in it; they are replaced once a
    // parameter field gets the focus or changes.
    m_codeField->setText(m_command ? m_command->code : QString());
}

BlurredDialog *UseCommand::open()
{
    QWidget *window = AppContext::mainWindow();
    if (!window)
        return nullptr;
    // For a main window 900 high, the height below comes to 900 * 80 / 100 - 32 = 688, and it
    // never falls below 200.
    auto *content = new UseCommand;
    // The box pads its content by 16 on each side.
    content->setFixedHeight(std::max(200, window->height() * 80 / 100 - 32));
    // The width is 30 percent of the main window's, so 420 for a window of 1400, but at least 320
    // to keep a small window's dialog usable.
    return showNewDialog(content, std::max(320, window->width() * 30 / 100), 12);
}

// Puts the values in place of the parameters' content texts, wherever these occur. "ssh USER@HOST"
// with the contents "USER" and "HOST" and the values "root" and "db1" becomes "ssh root@db1".
// Without a parameter list the code comes back unchanged.
QString UseCommand::substitute(const QString &code, const std::optional<QList<CommandParameter>> &params,
                               const QStringList &values)
{
    QString out = code;
    if (!params)
        return out;
    for (qsizetype i = 0; i < params->size(); ++i) {
        const QString &content = params->at(i).content;
        // Replacing the empty text would put the value between every two characters.
        if (content.isEmpty())
            continue;
        // value(i) gives an empty string when there are fewer values than parameters, so a missing
        // value removes its placeholder instead of reading past the end.
        out.replace(content, values.value(i));
    }
    return out;
}

// Brings Windows line ends down to a single line feed and adds one at the end: "ls\r\npwd" becomes
// "ls\npwd\n". The addition is unconditional, so a text that already ends in a line feed gets a
// second one.
QString UseCommand::textToSend(const QString &fieldText)
{
    QString text = fieldText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text += u'\n';
    return text;
}

// Makes the text for the debug log in sendToAll. The tab must have a host, as it is used without a
// test.
QString UseCommand::describeTab(const TermModel &tab)
{
    const HostModel &host = *tab.host;
    return QStringLiteral("TermModel(name: %1, address: %2@%3:%4, status: %5)")
        .arg(host.name, host.username, host.ipAddress)
        .arg(host.port)
        .arg(tab.termStatus.value());
}

// Starts from the snippet's code and not from the code field, where the placeholders are gone
// after the first replacement. Going from "a" to "ab" in a field therefore works, but other text
// in the code field is overwritten. An empty field counts as an empty value: "ping HOST" turns
// into "ping " until something is typed.
void UseCommand::applyParams()
{
    if (!m_command)
        return;
    QStringList values;
    for (const QLineEdit *field : m_paramControllers)
        values.append(field->text());
    const QString text = substitute(m_command->code, m_command->codeParams, values);
    // Moving the cursor or selecting text usually changes no value. Skipping the equal text spares
    // the code field a needless reset.
    if (text != m_codeField->text())
        m_codeField->setText(text);
}

// Only listens: the event is passed on afterwards, so the field takes the focus as usual.
bool UseCommand::eventFilter(QObject *watched, QEvent *event)
{
    // Clicking into an empty field moves no cursor, yet counts as a change of the field.
    if (event->type() == QEvent::FocusIn && m_paramControllers.contains(watched))
        applyParams();
    return QWidget::eventFilter(watched, event);
}

void UseCommand::focusTerminal(const std::shared_ptr<TermModel> &tab)
{
    // The Enter that runs the pasted command must reach the shell, not the snippet list
    // the dialog was opened from: the focus is moved before the dialog closes, so the
    // dialog does not hand it back there.
    QWidget *window = AppContext::mainWindow();
    if (!tab || !window)
        return;
    // A tab's view belongs to some terminal page, and viewOf gives null on pages without it. The
    // search ends at the first page that has one; if none does, the focus stays where it is.
    for (TermPage *page : window->findChildren<TermPage *>()) {
        if (TerminalView *view = page->viewOf(tab->tabKey)) {
            view->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void UseCommand::sendToCurrent()
{
    const QString text = textToSend(m_codeField->text());
    std::shared_ptr<TermModel> tab = m_termState ? m_termState->currentTerm() : nullptr;
    // A tab without a terminal gets no text, yet the dialog closes all the same.
    if (tab && tab->terminal())
        tab->terminal()->paste(text);
    focusTerminal(tab);
    BlurredDialog::closeFor(this);
}

void UseCommand::sendToAll()
{
    if (m_termState) {
        ExpandableInputBox::sendToAll(*m_termState, m_codeField->text());
        // This loop sends nothing, as the line above has already done so. It writes the tabs of
        // both rows to the debug log and skips empty entries.
        for (const TermRow *row : {&m_termState->terms, &m_termState->splitTerms}) {
            for (const std::shared_ptr<TermModel> &tab : row->values()) {
                if (tab)
                    qDebug().noquote() << QStringLiteral("Key: ") + tab->tabKey + QStringLiteral(", Value: ")
                                              + describeTab(*tab);
            }
        }
        // The text goes to all terminals, but the focus can go to one only: the current tab. As in
        // sendToCurrent, this comes before the dialog closes.
        focusTerminal(m_termState->currentTerm());
    }
    BlurredDialog::closeFor(this);
}

} // namespace tavrix
