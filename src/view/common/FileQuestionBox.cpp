#include "FileQuestionBox.h"

#include "core/common/util/FormatUtil.h"
#include "core/common/util/SafeText.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace tavrix {

namespace file_question {

QString rgba(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 2);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Names come from servers: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace file_question

QString FileQuestionBox::nameText(const QString &name, const QFontMetrics &metrics, int width)
{
    return metrics.elidedText(safeLine(name), Qt::ElideMiddle, width);
}

QString FileQuestionBox::nameText(const QString &name, int maxCharacters)
{
    const QString shown = safeLine(name);
    if (shown.size() <= maxCharacters)
        return shown;
    qsizetype head = (maxCharacters - 1) / 2;
    qsizetype tail = maxCharacters - 1 - head;
    // Never half of a character that takes two code units.
    if (head > 0 && shown.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && shown.at(shown.size() - tail).isLowSurrogate())
        --tail;
    return shown.left(head) + QChar(0x2026) + shown.right(tail);
}

QString FileQuestionBox::sizeText(const SftpFileFacts &facts)
{
    return facts.size ? SizeFormatter::formatSize(*facts.size) : QStringLiteral("未知");
}

QString FileQuestionBox::timeText(const SftpFileFacts &facts)
{
    return facts.modified ? facts.modified->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                          : QStringLiteral("未知");
}

void FileQuestionBox::makeSecondary(QPushButton *button)
{
    using file_question::rgba;
    const AppTheme &theme = AppContext::theme();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 6px;"
                       " padding: 7px 15px; }"
                       "QPushButton:hover { background: %3; }"
                       "QPushButton:focus { border: 2px solid %4; padding: 6px 14px; }")
            .arg(rgba(theme.onSurface, 0.9), rgba(theme.onSurface, 0.35), rgba(theme.onSurface, 0.08),
                 rgba(theme.primary, 1.0)));
}

FileQuestionBox::FileQuestionBox(Question question)
    : m_question(std::move(question))
{
    using file_question::plainLabel;
    using file_question::rgba;
    setObjectName(QStringLiteral("fileQuestionBox"));
    const AppTheme &theme = AppContext::theme();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(12);

    QLabel *heading = plainLabel(m_question.title, this);
    heading->setObjectName(QStringLiteral("fileQuestionTitle"));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    heading->setFont(bold);
    layout->addWidget(heading);

    m_text = plainLabel(m_question.text, this);
    m_text->setObjectName(QStringLiteral("fileQuestionText"));
    m_text->setWordWrap(true);
    layout->addWidget(m_text);

    if (!m_question.sides.isEmpty()) {
        auto *facts = new QFrame(this);
        facts->setObjectName(QStringLiteral("fileQuestionFacts"));
        facts->setStyleSheet(QStringLiteral("QFrame#fileQuestionFacts { background: %1; border-radius: 8px; }")
                                 .arg(rgba(theme.onSurface, 0.07)));
        auto *grid = new QGridLayout(facts);
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(6);
        const QString headStyle = QStringLiteral("color: %1;").arg(rgba(theme.onSurface, 0.6));
        const QStringList heads{QString(), QStringLiteral("大小"), QStringLiteral("修改时间")};
        for (int column = 0; column < heads.size(); ++column) {
            QLabel *head = plainLabel(heads.at(column), facts);
            head->setStyleSheet(headStyle);
            grid->addWidget(head, 0, column);
        }
        for (int row = 0; row < m_question.sides.size(); ++row) {
            const Side &side = m_question.sides.at(row);
            QList<QLabel *> cells{plainLabel(side.label, facts), plainLabel(sizeText(side.facts), facts),
                                  plainLabel(timeText(side.facts), facts)};
            for (int column = 0; column < cells.size(); ++column)
                grid->addWidget(cells.at(column), row + 1, column);
            m_cells.append(cells);
        }
        grid->setColumnStretch(2, 1);
        layout->addWidget(facts);
    }

    if (!m_question.notes.isEmpty()) {
        m_notes = plainLabel(m_question.notes, this);
        m_notes->setObjectName(QStringLiteral("fileQuestionNotes"));
        m_notes->setWordWrap(true);
        m_notes->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(theme.onSurface, 0.7)));
        layout->addWidget(m_notes);
    }

    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addStretch(1);
    for (int i = 0; i < m_question.answers.size(); ++i) {
        auto *button = new QPushButton(m_question.answers.at(i), this);
        button->setObjectName(QStringLiteral("answer%1").arg(i));
        if (i == m_question.safeIndex)
            button->setDefault(true);
        else
            makeSecondary(button);
        connect(button, &QPushButton::clicked, this, [this, i] { give(i); });
        row->addWidget(button);
        m_buttons.append(button);
    }
    layout->addLayout(row);
}

FileQuestionBox::~FileQuestionBox()
{
    // Gone with its dialog or its window before an answer: the safe one.
    if (!std::exchange(m_answered, true))
        Q_EMIT answered(m_question.safeIndex);
}

FileQuestionBox *FileQuestionBox::ask(Question question)
{
    if (!AppContext::mainWindow())
        return nullptr;
    auto *box = new FileQuestionBox(std::move(question));
    BlurredDialog *dialog = showNewDialog(box, Width);
    box->m_dialog = dialog;
    // A question ends by an answer or Escape, never by a tap beside it that was meant for
    // the window.
    disconnect(dialog, &WindowLayer::outsideTapped, dialog, &BlurredDialog::closeDialog);
    connect(dialog, &BlurredDialog::closed, box, [box] { box->give(box->safeIndex()); });
    if (QPushButton *safe = box->m_buttons.value(box->safeIndex())) {
        // Also after a tap beside the box, the keys go to the answers, Enter to the safe one.
        dialog->setFocusProxy(safe);
        safe->setFocus();
    }
    return box;
}

QString FileQuestionBox::text() const
{
    return m_text->text();
}

QString FileQuestionBox::notes() const
{
    return m_notes ? m_notes->text() : QString();
}

QList<QStringList> FileQuestionBox::table() const
{
    QList<QStringList> rows;
    for (const QList<QLabel *> &cells : m_cells) {
        QStringList row;
        for (const QLabel *cell : cells)
            row.append(cell->text());
        rows.append(row);
    }
    return rows;
}

QPushButton *FileQuestionBox::button(const QString &label) const
{
    for (QPushButton *b : m_buttons)
        if (b->text() == label)
            return b;
    return nullptr;
}

void FileQuestionBox::dismiss()
{
    give(m_question.safeIndex);
}

void FileQuestionBox::give(int index)
{
    if (m_answered)
        return;
    m_answered = true;
    Q_EMIT answered(index);
    if (m_dialog)
        m_dialog->closeDialog();
}

} // namespace tavrix
