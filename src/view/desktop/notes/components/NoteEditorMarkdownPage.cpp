#include "NoteEditorMarkdownPage.h"

#include "MarkdownPreview.h"
#include "NoteEditorIcons.h"
#include "core/logic/LogicBox.h"
#include "core/logic/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/desktop/term/editor/QsciHeaders.h"
#include "view/desktop/term/editor/TermEditorGrammar.h"
#include "view/desktop/term/editor/TermEditorTheme.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int TitleRightRoom = 130;
constexpr int SourceFoldMarginWidth = 20;

} // namespace

NoteEditorMarkdownPage::NoteEditorMarkdownPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent), m_logic(std::move(logic)), m_back(new QToolButton(this)), m_title(new QLineEdit(this)),
      m_source(new QsciScintilla(this)), m_preview(new MarkdownPreview(this))
{
    setObjectName(QStringLiteral("noteEditorMarkdownPage"));
    const AppTheme &theme = AppContext::theme();

    m_back->setObjectName(QStringLiteral("noteBackButton"));
    m_back->setIcon(note_editor_icons::backArrow(theme.onBackground));
    m_back->setIconSize(QSize(22, 22));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    m_back->setToolTip(QStringLiteral("返回"));

    m_title->setObjectName(QStringLiteral("noteTitleField"));
    m_title->setPlaceholderText(QStringLiteral("输入标题"));
    m_title->setFrame(false);
    m_title->setStyleSheet(QStringLiteral("QLineEdit#noteTitleField { border: none; background: transparent;"
                                          " font-size: 18px; }"));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 8, TitleRightRoom, 8);
    bar->setSpacing(8);
    bar->addWidget(m_back);
    bar->addWidget(m_title, 1);

    auto *halves = new QHBoxLayout;
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(1);
    halves->addWidget(m_source, 1);
    halves->addWidget(m_preview, 1);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addLayout(halves, 1);

    setUpSource();

    // The draft is the note as last typed (a new showing after leaving the page included).
    const auto note = m_logic->state->currentNote.value();
    const auto &draft = m_logic->state->draft;
    const QString title = draft ? draft->title : (note ? note->title : QString());
    const QString loaded = normaliseLineEnds(draft ? draft->content : (note ? note->content : QString()));
    m_logic->loadDraftContent(loaded, loaded);
    m_title->setText(title);
    m_source->setText(loaded);
    m_source->setCursorPosition(0, 0);
    m_source->setModified(false);
    updateFoldLevels();
    m_preview->render(loaded);

    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) { m_logic->setDraftTitle(text); });
    connect(m_source, &QsciScintilla::textChanged, this, &NoteEditorMarkdownPage::onSourceChanged);
    connect(m_back, &QToolButton::clicked, this, &NoteEditorMarkdownPage::goBack);
}

void NoteEditorMarkdownPage::setUpSource()
{
    m_source->setObjectName(QStringLiteral("markdownSource"));
    m_source->setUtf8(true);
    m_source->setEolMode(QsciScintilla::EolUnix);
    m_source->setEolVisibility(false);
    m_source->setFrameShape(QFrame::NoFrame);
    m_source->setWrapMode(QsciScintilla::WrapWord);

    // The terminal's text editor's light scheme and its Markdown grammar, at size 16.
    QsciLexer *lexer = createTermEditorLexer(TermEditorGrammar::Markdown, m_source);
    applyTermEditorTheme(lexer);
    m_source->setLexer(lexer);

    QFont gutterFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    gutterFont.setPointSize(TermEditorFontPointSize - 2);
    m_source->setMarginsFont(gutterFont);
    m_source->setMarginType(0, QsciScintilla::NumberMargin);
    m_source->setMarginLineNumbers(0, true);
    m_source->setMarginWidth(0, QStringLiteral("0000"));
    m_source->setMarginsBackgroundColor(TermEditorBackground);
    m_source->setMarginsForegroundColor(QColor(0x9D, 0x9D, 0x9F));
    m_source->setMarginWidth(1, 0);
    m_source->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    m_source->setMarginWidth(2, SourceFoldMarginWidth);
    m_source->setFoldMarginColors(TermEditorBackground, TermEditorBackground);
    for (int marker = int(QsciScintillaBase::SC_MARKNUM_FOLDEREND); marker <= int(QsciScintillaBase::SC_MARKNUM_FOLDEROPEN);
         ++marker) {
        m_source->SendScintilla(QsciScintillaBase::SCI_MARKERSETFORE, marker, TermEditorBackground);
        m_source->SendScintilla(QsciScintillaBase::SCI_MARKERSETBACK, marker, QColor(0xA0, 0xA1, 0xA7));
    }
    m_source->SendScintilla(QsciScintillaBase::SCI_SETMARGINLEFT, 0, 6L);
    m_source->setPaper(TermEditorBackground);
    m_source->setColor(TermEditorTextColor);
    m_source->setCaretForegroundColor(TermEditorTextColor);
    m_source->setCaretLineVisible(true);
    m_source->setCaretLineBackgroundColor(QColor(0xF0, 0xF0, 0xF1));
    m_source->setSelectionBackgroundColor(QColor(0xE5, 0xE5, 0xE6));
    m_source->setSelectionForegroundColor(TermEditorTextColor);
    m_source->setIndentationsUseTabs(false);
    m_source->setTabWidth(4);
    m_source->setAutoIndent(true);
}

QString NoteEditorMarkdownPage::normaliseLineEnds(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString NoteEditorMarkdownPage::source() const
{
    return normaliseLineEnds(m_source->text());
}

void NoteEditorMarkdownPage::onSourceChanged()
{
    const QString text = source();
    m_logic->setDraftContent(text, text);
    // A burst of changes in one turn of the event loop (a paste, a replace) renders once.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, &NoteEditorMarkdownPage::refresh);
}

void NoteEditorMarkdownPage::refresh()
{
    m_refreshPending = false;
    updateFoldLevels();
    m_preview->render(source());
}

void NoteEditorMarkdownPage::updateFoldLevels()
{
    // The Markdown lexer gives no fold levels, so the headings make them: a heading of
    // n marks opens a block that holds everything down to the next heading of n marks or
    // fewer. Marks inside a fenced code block are code, not headings.
    static const QRegularExpression heading(QStringLiteral("^ {0,3}(#{1,6})(?:[ \\t]|$)"));
    static const QRegularExpression fence(QStringLiteral("^ {0,3}(`{3,}|~{3,})"));
    const int base = int(QsciScintillaBase::SC_FOLDLEVELBASE);
    const int headerFlag = int(QsciScintillaBase::SC_FOLDLEVELHEADERFLAG);
    const int lines = m_source->lines();
    int depth = 0;
    QString openFence;
    for (int line = 0; line < lines; ++line) {
        const QString text = m_source->text(line);
        int level = base + depth;
        const auto fenceMatch = fence.match(text);
        if (!openFence.isEmpty()) {
            if (fenceMatch.hasMatch() && fenceMatch.captured(1).startsWith(openFence))
                openFence.clear();
        } else if (fenceMatch.hasMatch()) {
            openFence = fenceMatch.captured(1);
        } else if (const auto match = heading.match(text); match.hasMatch()) {
            const int marks = int(match.capturedLength(1));
            level = (base + marks - 1) | headerFlag;
            depth = marks;
        }
        m_source->SendScintilla(QsciScintillaBase::SCI_SETFOLDLEVEL, line, long(level));
    }
}

void NoteEditorMarkdownPage::goBack()
{
    const QString text = source();
    m_logic->setDraftContent(text, text);
    finishInBackground("Saving a note", m_logic->saveAndCloseEditor());
}

} // namespace tavrix
