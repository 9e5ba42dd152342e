#include "NoteEditorPage.h"

#include "NoteEditorIcons.h"
#include "NoteEditorToolbar.h"
#include "NoteRichTextEdit.h"
#include "core/logic/LogicBox.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/model/note/NoteDocument.h"
#include "core/model/note/NoteLineCache.h"
#include "view/common/AppContext.h"
#include "view/common/DialogHelper.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace tavrix {

namespace {

constexpr int NoteTitleRightRoom = 130;
// Time for one part of reading a long note's lines ahead, so that keys and paints get
// through in between.
constexpr qint64 ReadAheadNanoseconds = 4'000'000;

// One thread for every editor, so drafts are joined in the order they were taken. It runs
// only when no other thread wants the core: a key that comes while a long note is joined
// is handled at once, not after a share of the core went to the joining.
QThreadPool &draftPool()
{
    static QThreadPool *const pool = [] {
        auto *made = new QThreadPool;
        made->setMaxThreadCount(1);
        made->setThreadPriority(QThread::IdlePriority);
        return made;
    }();
    return *pool;
}

} // namespace

NoteEditorPage::NoteEditorPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_back(new QToolButton(this))
    , m_title(new QLineEdit(this))
    , m_edit(new NoteRichTextEdit(this))
    , m_toolbar(new NoteEditorToolbar(m_edit, this))
    , m_findBar(new QWidget(this))
    , m_findField(new QLineEdit(m_findBar))
    , m_findStatus(new QLabel(m_findBar))
    , m_notice(new QLabel(this))
    , m_pause(new QTimer(this))
    , m_readAhead(new QTimer(this))
    , m_lines(new NoteLineCache(m_edit->document()))
{
    setObjectName(QStringLiteral("noteEditorPage"));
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
    bar->setContentsMargins(8, 8, NoteTitleRightRoom, 8);
    bar->setSpacing(8);
    bar->addWidget(m_back);
    bar->addWidget(m_title, 1);

    m_findBar->setObjectName(QStringLiteral("noteFindBar"));
    m_findField->setObjectName(QStringLiteral("noteFindField"));
    m_findField->setPlaceholderText(QStringLiteral("在笔记中查找"));
    m_findField->setClearButtonEnabled(true);
    m_findStatus->setObjectName(QStringLiteral("noteFindStatus"));
    m_findStatus->setTextFormat(Qt::PlainText);
    auto *previous = new QPushButton(QStringLiteral("上一个"), m_findBar);
    auto *next = new QPushButton(QStringLiteral("下一个"), m_findBar);
    auto *close = new QPushButton(QStringLiteral("关闭"), m_findBar);
    for (QPushButton *b : {previous, next, close})
        b->setFocusPolicy(Qt::NoFocus);
    auto *findRow = new QHBoxLayout(m_findBar);
    findRow->setContentsMargins(12, 2, 12, 2);
    findRow->addWidget(m_findField, 1);
    findRow->addWidget(m_findStatus);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    findRow->addWidget(close);
    m_findBar->hide();
    connect(m_findField, &QLineEdit::returnPressed, this, [this] { findNext(); });
    connect(m_findField, &QLineEdit::textChanged, this, [this] { m_findStatus->clear(); });
    connect(next, &QPushButton::clicked, this, [this] { findNext(); });
    connect(previous, &QPushButton::clicked, this, [this] { findNext(true); });
    connect(close, &QPushButton::clicked, this, &NoteEditorPage::toggleFindBar);

    m_notice->setObjectName(QStringLiteral("noteReadOnlyNotice"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setWordWrap(true);
    m_notice->setContentsMargins(12, 4, 12, 4);
    m_notice->setStyleSheet(QStringLiteral("QLabel#noteReadOnlyNotice { color: #E53935; }"));
    m_notice->hide();

    m_edit->setObjectName(QStringLiteral("noteRichText"));
    m_edit->setFrameShape(QFrame::NoFrame);
    m_edit->setStyleSheet(QStringLiteral("QTextEdit#noteRichText { background: transparent; border: none; }"));
    m_edit->viewport()->setAutoFillBackground(false);
    m_edit->document()->setDocumentMargin(16);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(m_toolbar);
    column->addWidget(m_findBar);
    column->addWidget(m_notice);
    column->addWidget(m_edit, 1);

    // The draft is the note as last typed (a new showing after leaving the page included),
    // with what an editor before this one still held.
    m_logic->writePendingDraft();
    const auto note = m_logic->state->currentNote.value();
    const auto &draft = m_logic->state->draft;
    const QString title = draft ? draft->title : (note ? note->title : QString());
    const QString stored = draft ? draft->content : (note ? note->content : QString());
    m_title->setText(title);
    if (stored.size() > NoteRichTextEdit::LargePasteBytes) {
        // A long note is read on another thread and put in by parts, so that the window
        // answers and its first lines show at once.
        connect(m_edit, &NoteRichTextEdit::opened, this, [this] { m_readAhead->start(); });
        connect(m_edit, &NoteRichTextEdit::openRefused, this,
                [this, stored, title](const QString &reason) { openReadOnly(stored, title, reason); });
        m_edit->openOperations(stored);
    } else if (const auto read = NoteDocument::read(stored, *m_edit->document())) {
        // Written once as loaded, so that only a real edit counts as a change; this reads
        // every line once, and later drafts read only the lines typed in.
        const NoteDocument::LineParts lines = m_lines->snapshot();
        m_logic->loadDraftContent(QString::fromUtf8(NoteDocument::write(lines)), NoteDocument::plainText(lines));
    } else {
        openReadOnly(stored, title, read.error().message);
    }
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->document()->clearUndoRedoStacks();

    connect(m_title, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (!m_readOnly)
            m_logic->setDraftTitle(text);
    });
    m_pause->setSingleShot(true);
    m_pause->setInterval(TypingPauseMs);
    connect(m_pause, &QTimer::timeout, this, &NoteEditorPage::writeDraftLater);
    connect(&m_writing, &QFutureWatcher<Written>::finished, this, &NoteEditorPage::takeWritten);
    m_readAhead->setSingleShot(true);
    m_readAhead->setInterval(0);
    connect(m_readAhead, &QTimer::timeout, this, &NoteEditorPage::readLinesAhead);
    connect(&m_loading, &QFutureWatcher<Written>::finished, this, &NoteEditorPage::takeLoaded);
    connect(m_edit->document(), &QTextDocument::contentsChanged, this, [this] {
        // The note's own text going in is no change.
        if (m_edit->isPuttingInOpeningPart())
            return;
        ++m_changes;
        m_pause->start();
    });
    m_draftWriter = m_logic->setDraftWriter([this] { writeDraft(); });
    connect(m_back, &QToolButton::clicked, this, &NoteEditorPage::goBack);
    connect(m_toolbar, &NoteEditorToolbar::linkRequested, this, &NoteEditorPage::openLinkDialog);
    connect(m_toolbar, &NoteEditorToolbar::searchRequested, this, &NoteEditorPage::toggleFindBar);
}

void NoteEditorPage::openReadOnly(const QString &stored, const QString &title, const QString &reason)
{
    qWarning().noquote() << "A rich-text note did not open:" << reason;
    m_readOnly = true;
    // A title typed while a long note was being read is dropped with the rest: nothing of
    // this note is written over.
    m_logic->setDraftTitle(title);
    m_title->setText(title);
    // The stored text is shown as it is, so that nothing in it is out of reach.
    m_edit->setPlainText(stored);
    m_edit->setReadOnly(true);
    m_title->setReadOnly(true);
    m_toolbar->setEnabled(false);
    m_notice->setText(QStringLiteral("无法读取这篇笔记的内容，已以只读方式打开；返回时不会保存任何更改。"));
    m_notice->show();
    m_edit->moveCursor(QTextCursor::Start);
    m_edit->document()->clearUndoRedoStacks();
}

void NoteEditorPage::readLinesAhead()
{
    if (m_closed || m_readOnly)
        return;
    // Every line's share read a part at a time, so that the first draft after a key reads
    // only the lines typed in and no pause ever reads the whole note.
    if (!m_lines->readAheadFor(ReadAheadNanoseconds)) {
        m_readAhead->start();
        return;
    }
    // Written once as loaded, on another thread, as a short note is at once; an edit that
    // came first makes its own draft, which counts as a change as it should.
    if (m_changes != 0) {
        Q_EMIT loaded();
        return;
    }
    NoteDocument::LineParts lines = m_lines->snapshot();
    m_loading.setFuture(QtConcurrent::run(&draftPool(), [lines = std::move(lines)] {
        return Written{0, QString::fromUtf8(NoteDocument::write(lines)), NoteDocument::plainText(lines)};
    }));
}

void NoteEditorPage::takeLoaded()
{
    // Taken out of the future, so that it keeps no copy of the note for the page's life.
    Written written = m_loading.future().takeResult();
    if (m_changes == 0 && !m_readOnly && !m_closed)
        m_logic->loadDraftContent(std::move(written.content), std::move(written.plainText));
    Q_EMIT loaded();
}

QString NoteEditorPage::content() const
{
    m_edit->finishInserting();
    return QString::fromUtf8(NoteDocument::write(m_lines->snapshot()));
}

NoteEditorPage::~NoteEditorPage()
{
    // Leaving the page keeps what was typed in the last moment too.
    writeDraft();
    m_logic->dropDraftWriter(m_draftWriter);
}

void NoteEditorPage::writeDraft()
{
    // Quitting asks for this through the notes logic before it saves, so a pause that
    // has not ended yet loses nothing, and neither does a joining still under way: what
    // it brings later is older and is dropped. A paste going in by parts is all put in
    // first. A note still going in that nothing changed is in the draft as stored (a key
    // puts the rest in before it comes), so leaving does not wait for the rest.
    if (!m_closed)
        m_edit->finishReading();
    if (m_edit->isOpening() && !draftBehind())
        return;
    m_edit->finishInserting();
    if (!draftBehind())
        return;
    m_pause->stop();
    const NoteDocument::LineParts lines = m_lines->snapshot();
    m_written = m_changes;
    m_logic->setDraftContent(QString::fromUtf8(NoteDocument::write(lines)), NoteDocument::plainText(lines));
}

void NoteEditorPage::writeDraftLater()
{
    // One joining at a time; the one under way starts the next when it is done.
    if (!draftBehind() || m_writing.isRunning())
        return;
    // Changed (by no key of the user's, which puts the rest in first) while the note still
    // goes in: the draft waits for the whole note rather than take a part of it.
    if (m_edit->isOpening()) {
        m_pause->start();
        return;
    }
    const quint64 change = m_changes;
    NoteDocument::LineParts lines = m_lines->snapshot();
    m_writing.setFuture(QtConcurrent::run(&draftPool(), [change, lines = std::move(lines)] {
        return Written{change, QString::fromUtf8(NoteDocument::write(lines)), NoteDocument::plainText(lines)};
    }));
}

void NoteEditorPage::takeWritten()
{
    Written written = m_writing.result();
    if (written.change > m_written && !m_readOnly && !m_closed) {
        m_written = written.change;
        m_logic->setDraftContent(std::move(written.content), std::move(written.plainText));
    }
    // Typing that went on while this was joined and has rested since is written now.
    if (!m_pause->isActive())
        writeDraftLater();
    Q_EMIT draftJoined();
}

void NoteEditorPage::goBack()
{
    if (m_closed)
        return;
    // A long note's reading may still say it is unreadable, and that nothing is written.
    m_edit->finishReading();
    if (m_readOnly) {
        m_closed = true;
        // Nothing is written: the unreadable content stays exactly as stored.
        m_logic->closeEditor();
        return;
    }
    // The draft, as it is now, goes into the note.
    writeDraft();
    m_closed = true;
    finishInBackground("Saving a note", m_logic->saveAndCloseEditor());
}

void NoteEditorPage::openLinkDialog()
{
    m_edit->finishInserting();
    if (m_readOnly)
        return;
    const QTextCursor selection = m_edit->textCursor();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("noteLinkDialog"));
    auto *heading = new QLabel(QStringLiteral("链接"), box);
    heading->setStyleSheet(QStringLiteral("font-size: 16px;"));
    auto *field = new QLineEdit(box);
    field->setObjectName(QStringLiteral("noteLinkField"));
    field->setPlaceholderText(QStringLiteral("链接地址"));
    QTextCursor probe(m_edit->document());
    probe.setPosition(selection.selectionStart() + (selection.hasSelection() ? 1 : 0));
    field->setText(probe.charFormat().anchorHref());
    auto *cancel = new QPushButton(QStringLiteral("取消"), box);
    auto *confirm = new QPushButton(QStringLiteral("确定"), box);
    confirm->setObjectName(QStringLiteral("noteLinkConfirm"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(heading);
    column->addWidget(field);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, box, [box] { BlurredDialog::closeFor(box); });
    const auto apply = [this, box, field, selection] {
        const QString target = field->text().trimmed();
        QTextCursor cursor = selection;
        if (!cursor.hasSelection() && !target.isEmpty()) {
            // Without a selection the address itself becomes the linked text.
            const int at = cursor.position();
            cursor.insertText(target, m_edit->currentCharFormat());
            cursor.setPosition(at, QTextCursor::KeepAnchor);
        }
        m_edit->setTextCursor(cursor);
        m_toolbar->setLink(target);
        BlurredDialog::closeFor(box);
    };
    connect(confirm, &QPushButton::clicked, box, apply);
    connect(field, &QLineEdit::returnPressed, box, apply);
    showNewDialog(box, 360);
    field->setFocus();
}

void NoteEditorPage::toggleFindBar()
{
    const bool show = m_findBar->isHidden();
    m_findBar->setVisible(show);
    if (show) {
        m_findField->setFocus();
        m_findField->selectAll();
    } else {
        m_edit->setFocus();
    }
}

bool NoteEditorPage::findNext(bool backward)
{
    const QString text = m_findField->text();
    if (text.isEmpty())
        return false;
    // The whole note is searched, its lines still going in included.
    m_edit->finishInserting();
    const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    if (m_edit->find(text, flags)) {
        m_findStatus->clear();
        return true;
    }
    // Round the end of the note once.
    QTextCursor wrap = m_edit->textCursor();
    wrap.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
    const QTextCursor before = m_edit->textCursor();
    m_edit->setTextCursor(wrap);
    if (m_edit->find(text, flags)) {
        m_findStatus->clear();
        return true;
    }
    m_edit->setTextCursor(before);
    m_findStatus->setText(QStringLiteral("无结果"));
    return false;
}

} // namespace tavrix
