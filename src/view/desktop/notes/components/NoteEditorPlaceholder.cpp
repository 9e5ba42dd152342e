/*
 * The constructor lays out a bar with the back button and title above a notice that takes the
 * remaining height; after that only a click on the button does any work, by calling closeEditor on
 * the shared logic.
 */
#include "NoteEditorPlaceholder.h"

#include "NoteEditorIcons.h"
#include "core/logic/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

NoteEditorPlaceholder::NoteEditorPlaceholder(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent), m_logic(std::move(logic)), m_back(new QToolButton(this))
{
    setObjectName(QStringLiteral("noteEditorPlaceholder"));
    const AppTheme &theme = AppContext::theme();
    m_back->setObjectName(QStringLiteral("noteBackButton"));
    m_back->setIcon(note_editor_icons::backArrow(theme.onBackground));
    m_back->setIconSize(QSize(22, 22));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);

    // The note is read once, here, so a title changed later does not show; with no current note
    // the label stays empty.
    const auto note = m_logic->state->currentNote.value();
    auto *title = new QLabel(note ? note->title : QString(), this);
    // Without this QLabel guesses the format, and a title that contains HTML tags would be
    // rendered instead of shown as typed.
    title->setTextFormat(Qt::PlainText);
    title->setStyleSheet(QStringLiteral("font-size: 18px;"));
    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, 130, 8);
    bar->addWidget(m_back);
    bar->addWidget(title, 1);

    auto *notice = new QLabel(QStringLiteral("富文本编辑器即将推出"), this);
    notice->setAlignment(Qt::AlignCenter);
    notice->setStyleSheet(QStringLiteral("font-size: 16px; color: gray;"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(bar);
    column->addWidget(notice, 1);

    connect(m_back, &QToolButton::clicked, this, [this] { m_logic->closeEditor(); });
}

} // namespace tavrix
