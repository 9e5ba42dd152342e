#include "NoteEditorMarkdownPage.h"

#include "MarkdownFolding.h"
#include "MarkdownPreview.h"
#include "NoteEditorIcons.h"
#include "TypingUndoSteps.h"
#include "core/logic/LogicBox.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/desktop/term/editor/QsciHeaders.h"
#include "view/desktop/term/editor/ScintillaCharacterIndex.h"
#include "view/desktop/term/editor/ScintillaIdleHold.h"
#include "view/desktop/term/editor/TermEditorGrammar.h"
#include "view/desktop/term/editor/TermEditorTheme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <utility>

namespace tavrix {

namespace {

constexpr int TitleRightRoom = 130;
constexpr int SourceFoldMarginWidth = 20;
const QString SourceName = QStringLiteral("markdownSource");

// The source editor, whose paste from its context menu takes the page's way, as one from
// the keyboard does.
class SourceEditor : public QsciScintilla {
public:
    using QsciScintilla::QsciScintilla;

    std::function<void()> pasting;

    void paste() override
    {
        if (pasting)
            pasting();
        else
            QsciScintilla::paste();
    }
    void pasteAsIs() { QsciScintilla::paste(); }
};

} // namespace

NoteEditorMarkdownPage::NoteEditorMarkdownPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_back(new QToolButton(this))
    , m_title(new QLineEdit(this))
    , m_source(new SourceEditor(this))
    , m_preview(new MarkdownPreview(this))
    , m_pause(new QTimer(this))
    , m_wrappingHoldLimit(new QTimer(this))
    , m_restyle(new QTimer(this))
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
    m_folding = new MarkdownFolding(m_source);
    new TypingUndoSteps(m_source);
    m_pause->setSingleShot(true);
    m_pause->setInterval(TypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &NoteEditorMarkdownPage::refresh);
    m_restyle->setInterval(0);
    connect(m_restyle, &QTimer::timeout, this, &NoteEditorMarkdownPage::restyleSlice);
    m_wrappingHoldLimit->setSingleShot(true);
    m_wrappingHoldLimit->setInterval(LongPasteWrapHoldMs);
    connect(m_wrappingHoldLimit, &QTimer::timeout, this, &NoteEditorMarkdownPage::letWrappingGo);
    connect(m_preview, &MarkdownPreview::rendered, this, [this] {
        if (!m_preview->isRendering())
            letWrappingGo();
    });
    connect(m_preview, &MarkdownPreview::decoded, this, &NoteEditorMarkdownPage::onDecoded);

    // The draft is the note as last typed (a new showing after leaving the page included),
    // with what an editor before this one still held.
    m_logic->writePendingDraft();
    const auto note = m_logic->state->currentNote.value();
    const auto &draft = m_logic->state->draft;
    const QString title = draft ? draft->title : (note ? note->title : QString());
    const QString loaded = normaliseLineEnds(draft ? draft->content : (note ? note->content : QString()));
    m_logic->loadDraftContent(loaded, loaded);
    m_title->setText(title);
    withoutWrapping([this, &loaded] { m_source->setText(loaded); });
    // The editor holds the text with no room to spare, so the first key would copy it all
    // to a larger buffer; it gets room for typing now.
    m_source->SendScintilla(QsciScintillaBase::SCI_ALLOCATE,
                            static_cast<unsigned long>(m_source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)) * 5 / 4 + 4096);
    m_source->setCursorPosition(0, 0);
    m_source->setModified(false);
    m_folding->updateAll();
    m_preview->render(loaded);
    m_draftWriter = m_logic->setDraftWriter([this] { writeDraft(); });

    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) { m_logic->setDraftTitle(text); });
    connect(m_source, &QsciScintilla::textChanged, this, &NoteEditorMarkdownPage::onSourceChanged);
    connect(m_back, &QToolButton::clicked, this, &NoteEditorMarkdownPage::goBack);
    m_source->installEventFilter(this);
    static_cast<SourceEditor *>(m_source)->pasting = [this] { pasteIntoSource(); };
}

void NoteEditorMarkdownPage::withoutWrapping(const std::function<void()> &change)
{
    // With lines wrapped, the editor wraps every line above the caret at once when a
    // text is set or pasted (seconds for megabytes); wrapping turned on afterwards goes
    // line by line between events, the lines in view first.
    m_source->setWrapMode(QsciScintilla::WrapNone);
    change();
    wrapWords();
}

void NoteEditorMarkdownPage::wrapWords()
{
    m_source->setWrapMode(QsciScintilla::WrapWord);
    // The editor keeps the layout of every line while it wraps (its wrap mode sets that
    // each time), and each change marks every kept layout stale: a walk over all the
    // lines, milliseconds per key in a long note, and a layout held for each of them. The
    // layouts of the lines in view are all that painting and typing reuse.
    m_source->SendScintilla(QsciScintillaBase::SCI_SETLAYOUTCACHE, QsciScintillaBase::SC_CACHE_PAGE);
}

bool NoteEditorMarkdownPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_source && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste) && !m_source->isReadOnly()) {
        m_source->paste();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NoteEditorMarkdownPage::pasteIntoSource()
{
    if (m_source->isReadOnly())
        return;
    const long before = m_source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long from = m_source->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const QMimeData *clipboard = QApplication::clipboard()->mimeData();
    QString text = clipboard ? clipboard->text() : QString();
    // A long plain text goes in as one insertion: the editor's own paste takes it through
    // copies and conversions that double the time it holds the window. Rectangular texts
    // and several selections keep the editor's own way.
    const bool plain = text.size() >= LongPasteBytes && clipboard
                    && !clipboard->hasFormat(QStringLiteral("text/x-qscintilla-rectangular"))
                    && m_source->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS) == 1;
    withoutWrapping([this, plain, &text] {
        if (!plain) {
            static_cast<SourceEditor *>(m_source)->pasteAsIs();
            return;
        }
        const QByteArray bytes = normaliseLineEnds(std::move(text)).toUtf8();
        m_source->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
        m_source->SendScintilla(QsciScintillaBase::SCI_REPLACESEL, 0UL, bytes.constData());
        m_source->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
    });
    // A paste is no typing: the preview renders it now, before the window paints the
    // paste, and shows it when it is ready.
    m_pause->stop();
    m_preview->showWhenReady();
    refresh();
    // The source's background wrapping and the render would share the cores; the render
    // goes first, the lines in view are wrapped as they are painted meanwhile.
    if (m_source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH) - before >= LongPasteBytes) {
        m_wrappingHeld = std::make_unique<ScintillaIdleHold>();
        m_wrappingHoldLimit->start();
        styleLaterFrom(from);
    }
}

void NoteEditorMarkdownPage::styleLaterFrom(long from)
{
    // The lines in view after the paste are coloured as they paint, and the grammar would
    // colour every byte above them first (about 70 ms for 5 MB). What lies between the
    // paste's start and the view stays plain until the slices below reach it; the view's
    // lines are coloured at once and again once the slices bring the grammar's state there.
    const long styled = m_source->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    const long start = m_source->SendScintilla(
        QsciScintillaBase::SCI_POSITIONFROMLINE,
        m_source->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, std::min(from, styled)));
    const long firstInView = m_source->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE,
                                                     m_source->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE));
    // A margin of lines above the view: wrapping, which comes after, may move it up.
    const long viewStart = m_source->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, std::max(0L, firstInView - 200));
    if (viewStart - start < RestyleSliceBytes)
        return;
    m_source->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(start), 0L);
    m_source->SendScintilla(QsciScintillaBase::SCI_SETSTYLING, viewStart - start, 0L);
    m_restyleAt = m_restyleAt < 0 ? start : std::min(m_restyleAt, start);
    // The slices wait, as the wrapping does, for the preview to show the paste.
    if (!m_wrappingHeld)
        m_restyle->start();
}

void NoteEditorMarkdownPage::letWrappingGo()
{
    m_wrappingHeld.reset();
    m_wrappingHoldLimit->stop();
    if (m_restyleAt >= 0)
        m_restyle->start();
}

void NoteEditorMarkdownPage::restyleSlice()
{
    const long length = m_source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long styled = m_source->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED);
    // An edit above the slices marks everything from it unstyled: they go on from there.
    m_restyleAt = std::min(m_restyleAt, styled);
    if (m_restyleAt >= length) {
        m_restyle->stop();
        m_restyleAt = -1;
        return;
    }
    const long line = m_source->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, m_restyleAt + RestyleSliceBytes);
    const long to = std::min(length, long(m_source->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line + 1)));
    m_source->SendScintilla(QsciScintillaBase::SCI_COLOURISE, m_restyleAt, to);
    // What the painting coloured beyond the slice stays coloured.
    if (styled > to)
        m_source->SendScintilla(QsciScintillaBase::SCI_STARTSTYLING, static_cast<unsigned long>(styled), 0L);
    m_restyleAt = to;
}

NoteEditorMarkdownPage::~NoteEditorMarkdownPage()
{
    // Leaving the page keeps what was typed in the last moment too.
    writeDraft();
    m_logic->dropDraftWriter(m_draftWriter);
}

void NoteEditorMarkdownPage::setUpSource()
{
    m_source->setObjectName(SourceName);
    m_source->setUtf8(true);
    ScintillaCharacterIndex::keep(m_source);
    m_source->setEolMode(QsciScintilla::EolUnix);
    m_source->setEolVisibility(false);
    m_source->setFrameShape(QFrame::NoFrame);
    wrapWords();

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
    // Searching for a pair is slow on megabytes of text; most sources hold no "\r".
    if (!text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString NoteEditorMarkdownPage::source() const
{
    return normaliseLineEnds(QString::fromUtf8(sourceBytes()));
}

void NoteEditorMarkdownPage::onSourceChanged()
{
    // Nothing is copied per key: a burst of changes, however long, is one draft and one
    // render once typing rests.
    m_draftPending = true;
    ++m_changes;
    m_pause->start(TypingPauseMs);
    m_preview->holdWhileTyping();
}

QByteArray NoteEditorMarkdownPage::sourceBytes() const
{
    // The editor keeps the bytes in two runs, before and after the room it leaves at the
    // last change; each is copied whole. (Its SCI_GETTEXT reads them a byte at a time:
    // tens of milliseconds for megabytes.)
    const long length = m_source->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const long gap = std::clamp(m_source->SendScintilla(QsciScintillaBase::SCI_GETGAPPOSITION), 0L, length);
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    const auto copy = [&](long from, long count) {
        if (count <= 0)
            return;
        const auto run = m_source->SendScintilla(QsciScintillaBase::SCI_GETRANGEPOINTER, static_cast<unsigned long>(from), count);
        std::memcpy(bytes.data() + from, reinterpret_cast<const char *>(run), std::size_t(count));
    };
    copy(0, gap);
    copy(gap, length - gap);
    return bytes;
}

void NoteEditorMarkdownPage::refresh()
{
    // Only the bytes are copied here; the render thread makes them text and hands that
    // back for the draft, which stays pending until then.
    m_preview->renderUtf8(sourceBytes(), m_changes);
}

void NoteEditorMarkdownPage::onDecoded(const QString &text, quint64 ticket)
{
    // A change typed since the bytes were taken leaves the draft pending for a later copy.
    if (ticket != m_changes || !m_draftPending)
        return;
    m_draftPending = false;
    m_logic->setDraftContent(text, text);
}

void NoteEditorMarkdownPage::writeDraft()
{
    if (!m_draftPending)
        return;
    m_draftPending = false;
    const QString text = source();
    m_logic->setDraftContent(text, text);
}

void NoteEditorMarkdownPage::goBack()
{
    m_pause->stop();
    m_draftPending = true;
    writeDraft();
    finishInBackground("Saving a note", m_logic->saveAndCloseEditor());
}

} // namespace tavrix
