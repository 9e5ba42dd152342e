/*
 * Builds the notes page, which shows either the card grid or an editor, and wires both to the
 * shared NotesLogic. Input on the grid goes to that logic or opens a sheet or dialog; the grid
 * does not switch views itself. NotesPage watches the logic's editorOpen and currentNote and lets
 * showBody choose the body from them. The grid page is thrown away when an editor takes its place,
 * so its widgets hold nothing that must last. Callbacks that can outlive a page capture the logic,
 * not the page.
 */
#include "NotesPage.h"

#include "NotesDialogs.h"
#include "NotesGrid.h"
#include "NotesSheet.h"
#include "components/NoteEditorMarkdownPage.h"
#include "components/NoteEditorPage.h"
#include "core/common/util/Toast.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/HostsIcons.h"
#include "view/desktop/index/IndexPage.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix {

namespace {

// Stands for no filtering in the combo box and in calls to filterNotesByGroup, while the state may
// also say the same with an empty string.
const QString AllGroupsValue = QStringLiteral("all");

// The button is made without a parent; it gets one when the row of controls is added to the page's
// column layout.
QPushButton *notesIconButton(hosts_icons::Glyph glyph, const QString &name, const QString &tip)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setIcon(hosts_icons::icon(glyph, AppContext::theme().onBackground, 18));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(36, 36);
    button->setProperty("flat", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    return button;
}

} // namespace

NotesGridPage::NotesGridPage(std::shared_ptr<notes_page::NotesLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_search(new QLineEdit(this))
    , m_filter(new QComboBox(this))
    , m_addGroup(notesIconButton(hosts_icons::Glyph::Plus, QStringLiteral("addNoteGroupButton"),
                                 QStringLiteral("新建分组")))
    , m_editGroups(notesIconButton(hosts_icons::Glyph::Edit, QStringLiteral("editNoteGroupsButton"),
                                   QStringLiteral("分组管理")))
    , m_grid(new NotesGridView(this))
{
    setObjectName(QStringLiteral("notesGridPage"));
    // A fresh grid: the list is every note again (the notes service reloaded it), so the
    // search and the filter start from nothing as well.
    m_logic->state->searchKeyword.set(QString());
    m_logic->state->groupFilter.set(QString());

    m_search->setObjectName(QStringLiteral("notesSearchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索框"));
    m_search->setClearButtonEnabled(true);
    m_filter->setObjectName(QStringLiteral("notesGroupFilter"));
    // Shows when no entry is current, which is the case when rebuildGroupFilter finds no entry for
    // the filter in the state.
    m_filter->setPlaceholderText(QStringLiteral("无分组"));
    m_filter->setMinimumWidth(180);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    controls->addWidget(m_search, 1);
    controls->addWidget(m_filter);
    controls->addWidget(m_addGroup);
    controls->addWidget(m_editGroups);

    // The model is a child of the grid, so it goes away with the page while the list it follows
    // belongs to the service logic.
    m_grid->setModel(new NotesGridModel(m_logic->notesServiceLogic->state->notes, m_grid));

    auto *column = new QVBoxLayout(this);
    // The top row starts below the caption buttons, which stand over the page's top right.
    column->setContentsMargins(20, CaptionBoxHeight + 12, 20, 12);
    column->setSpacing(12);
    column->addLayout(controls);
    column->addWidget(m_grid, 1);

    // The connections below report only later changes, so the first filling is done by hand. It
    // comes after the reset of the filter above and therefore selects the first entry.
    rebuildGroupFilter();
    connect(&m_logic->state->groupFilter, &ObservableBase::changed, this, &NotesGridPage::rebuildGroupFilter);
    connect(&m_logic->noteGroupsServiceLogic->state->noteGroups, &ObservableBase::changed, this,
            &NotesGridPage::rebuildGroupFilter);
    // Runs on each change of the text, so the clear button also reaches the logic, with an empty
    // string.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) { m_logic->searchNotes(text); });
    // activated is sent only when the user picks an entry, not when rebuildGroupFilter sets the
    // index, so refilling the box cannot start a filter run.
    connect(m_filter, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_filter->itemData(index);
        m_logic->filterNotesByGroup(value.isValid() ? value.toString() : AllGroupsValue);
    });
    // The dialog is opened by the function NotesPage gave to the logic, not by this page.
    connect(m_addGroup, &QPushButton::clicked, this, [this] { m_logic->addGroupDialog(); });
    connect(m_editGroups, &QPushButton::clicked, this, &NotesGridPage::editGroupsDialog);
    connect(m_grid, &NotesGridView::addCardClicked, this, &NotesGridPage::showNewNoteSheet);
    connect(m_grid, &NotesGridView::noteClicked, this,
            [this](const std::shared_ptr<NoteModel> &note) { m_logic->openEditor(note); });
    connect(m_grid, &NotesGridView::moreClicked, this, &NotesGridPage::showNoteOptions);
}

void NotesGridPage::rebuildGroupFilter()
{
    // Clearing, adding and selecting would otherwise each be reported as a change of the current
    // entry.
    const QSignalBlocker quiet(m_filter);
    m_filter->clear();
    m_filter->addItem(QStringLiteral("全部分组"), AllGroupsValue);
    for (const auto &group : m_logic->noteGroupsServiceLogic->state->noteGroups)
        m_filter->addItem(group->name, group->id);
    const QString filter = m_logic->state->groupFilter.value();
    // With groups g1 and g2, filter g2 selects index 2 and an empty filter index 0. For a group no
    // longer in the list findData gives -1, which leaves no entry selected and shows the
    // placeholder.
    m_filter->setCurrentIndex(filter.isEmpty() ? 0 : m_filter->findData(filter));
}

void NotesGridPage::showNewNoteSheet()
{
    // The sheet hangs on the main window and can outlast this page, so its actions hold the logic
    // itself rather than this.
    const auto logic = m_logic;
    NotesSheet::open({
        {QStringLiteral("富文本"), QStringLiteral("newRichTextNoteEntry"),
         [logic] { logic->openEditor(logic->createNewNote(NoteModel::RichText)); }},
        {QStringLiteral("MarkDown"), QStringLiteral("newMarkdownNoteEntry"),
         [logic] { logic->openEditor(logic->createNewNote(NoteModel::Markdown)); }},
    });
}

void NotesGridPage::showNoteOptions(const std::shared_ptr<NoteModel> &note)
{
    // The copies held by the actions keep the logic and the note alive until the sheet is gone,
    // even if the list drops the note meanwhile.
    const auto logic = m_logic;
    NotesSheet::open({
        {QStringLiteral("更改分组"), QStringLiteral("changeNoteGroupEntry"),
         [logic, note] { notes_dialogs::openChangeGroupDialog(logic, note); }},
        {QStringLiteral("锁定"), QStringLiteral("lockNoteEntry"),
         [] { showToastFlat(QStringLiteral("提示"), QStringLiteral("该功能内部测试中"), ToastKind::Warning); }},
        {QStringLiteral("删除"), QStringLiteral("deleteNoteEntry"),
         [logic, note] { notes_dialogs::confirmDeleteNote(logic, note); }},
    });
}

void NotesGridPage::changeNoteGroupDialog(const std::shared_ptr<NoteModel> &note)
{
    notes_dialogs::openChangeGroupDialog(m_logic, note);
}

void NotesGridPage::editGroupsDialog()
{
    notes_dialogs::openGroupsDialog(m_logic);
}

// Members are set up in the order the header declares them, so the new notes service logic is in
// the container before showBody can build a grid that reads the list.
NotesPage::NotesPage(QWidget *parent)
    : QWidget(parent)
    ,
    // Every showing starts from every note: a new notes service logic reloads the shared
    // list before the container drops it for the one registered at start-up.
    m_logic(ServiceContainer::instance().ensure<notes_page::NotesLogic>())
    , m_notesServiceLogic(ServiceContainer::instance().put(std::make_shared<NotesServiceLogic>()))
    , m_noteGroupsServiceLogic(ServiceContainer::instance().ensure<NoteGroupsServiceLogic>())
{
    setObjectName(QStringLiteral("notesPage"));
    // The logic stores this function, so a shared pointer inside it would keep the logic alive for
    // good. The function does not touch the page either, and does nothing once the logic is gone.
    const std::weak_ptr<notes_page::NotesLogic> weak = m_logic;
    m_logic->setAddGroupDialog([weak] {
        if (const auto logic = weak.lock())
            notes_dialogs::openNewGroupDialog(logic);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    connect(&m_logic->state->editorOpen, &ObservableBase::changed, this, &NotesPage::showBody);
    connect(&m_logic->state->currentNote, &ObservableBase::changed, this, &NotesPage::showBody);
    // Neither observable reports its present value on connecting; this call picks the first body,
    // an editor if one was left open.
    showBody();
}

void NotesPage::registerRoute()
{
    // The factory makes a new page without a parent at each call, so the caller has to take it
    // over.
    IndexPage::registerRoute(QStringLiteral("/note"), [] { return new NotesPage; });
}

NotesGridPage *NotesPage::gridPage() const
{
    // Null while an editor is shown and before the first body exists; showBody relies on both.
    return qobject_cast<NotesGridPage *>(m_body.data());
}

QString NotesPage::hoveredKey() const
{
    const NotesGridPage *grid = gridPage();
    return grid ? grid->grid()->hoveredKey() : QString();
}

// Replaces the body to match the state. Only the grid is kept when it is already right: with an
// editor open, another change of either observable builds a new editor.
void NotesPage::showBody()
{
    const auto &state = *m_logic->state;
    const auto note = state.currentNote.value();
    // An open flag without a note counts as not editing, and a note of neither type below also
    // falls through to the grid.
    const bool editing = state.editorOpen.value() && note;
    QWidget *next = nullptr;
    if (editing && note->type == NoteModel::Markdown)
        next = new NoteEditorMarkdownPage(m_logic, this);
    else if (editing && note->type == NoteModel::RichText)
        next = new NoteEditorPage(m_logic, this);
    else if (gridPage())
        return; // the grid stays as it is, its search and filter too
    else
        next = new NotesGridPage(m_logic, this);
    // The old body may be the editor whose back arrow is running this very change.
    if (m_body) {
        // Deletion waits for the event loop, so the old body is hidden at once; otherwise it would
        // share the layout with the new one until then.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = next;
    layout()->addWidget(next);
    next->show();
}

} // namespace tavrix
