// Renders the rich-text note editor on a note that uses every toolbar format into PNG
// files for a look by eye (not a test):
//   note_editor_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/desktop/notes/NotesPage.h"
#include "view/desktop/notes/components/NoteEditorPage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QTextBlock>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

const char *const EveryFormat = R"([
{"insert":"部署手册"},{"insert":"\n","attributes":{"header":1}},
{"insert":"准备工作"},{"insert":"\n","attributes":{"header":2}},
{"insert":"普通文字，"},{"insert":"加粗","attributes":{"bold":true}},{"insert":"、"},
{"insert":"斜体","attributes":{"italic":true}},{"insert":"、"},{"insert":"下划线","attributes":{"underline":true}},
{"insert":"、"},{"insert":"删除线","attributes":{"strike":true}},{"insert":"、"},
{"insert":"systemctl","attributes":{"code":true}},{"insert":"、H"},{"insert":"2","attributes":{"script":"sub"}},
{"insert":"O、x"},{"insert":"2","attributes":{"script":"super"}},{"insert":"\n"},
{"insert":"小字","attributes":{"size":"small"}},{"insert":" "},{"insert":"大字","attributes":{"size":"large"}},
{"insert":" "},{"insert":"超大","attributes":{"size":"huge"}},{"insert":" "},
{"insert":"红色文字","attributes":{"color":"#FFE53935"}},{"insert":" "},
{"insert":"黄色背景","attributes":{"background":"#FFFFEB3B"}},{"insert":" "},
{"insert":"文档链接","attributes":{"link":"https://127.0.0.1/docs"}},{"insert":" "},
{"insert":{"image":"https://127.0.0.1/p.png"}},{"insert":"\n"},
{"insert":"细节"},{"insert":"\n","attributes":{"header":3}},
{"insert":"备份数据库"},{"insert":"\n","attributes":{"list":"ordered"}},
{"insert":"切换流量"},{"insert":"\n","attributes":{"list":"ordered"}},
{"insert":"先切一半"},{"insert":"\n","attributes":{"list":"ordered","indent":1}},
{"insert":"观察日志"},{"insert":"\n","attributes":{"list":"ordered"}},
{"insert":"nginx"},{"insert":"\n","attributes":{"list":"bullet"}},
{"insert":"redis"},{"insert":"\n","attributes":{"list":"bullet"}},
{"insert":"哨兵"},{"insert":"\n","attributes":{"list":"bullet","indent":1}},
{"insert":"已完成的事"},{"insert":"\n","attributes":{"list":"checked"}},
{"insert":"还没做的事"},{"insert":"\n","attributes":{"list":"unchecked"}},
{"insert":"systemctl restart nginx"},{"insert":"\n","attributes":{"code-block":true}},
{"insert":"journalctl -u nginx -f"},{"insert":"\n","attributes":{"code-block":true}},
{"insert":"上线前一定要先备份。"},{"insert":"\n","attributes":{"blockquote":true}},
{"insert":"缩进两级的文字"},{"insert":"\n","attributes":{"indent":2}},
{"insert":"A long paragraph wraps at the width of the editor: 一段很长的文字会在编辑器的宽度处换行，"},
{"insert":"with bold","attributes":{"bold":true}},{"insert":" and plain words again, so that the lines below show where the wrap falls and how the selection runs across it.\n"}
])";

} // namespace

// Takes four pictures from one window: wide, narrow, the first list line made plain, and numbered
// again. Returns 1 when the setup fails, before any picture, or when the editor or its list button
// is missing, by which time the first two are done.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    // A reference into run, so run has to live as long as out is used.
    const QString &out = run.out;

    if (!LogicTestFixture::prepareProcess())
        return 1;
    // Declared ahead of the window and so destroyed after it: the widgets go first.
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;
    auto &container = ServiceContainer::instance();
    auto notes = container.ensure<NotesServiceLogic>();
    (void)QCoro::waitFor(notes->initBox());
    (void)QCoro::waitFor(container.ensure<NoteGroupsServiceLogic>()->initBox());
    auto note = makeNote("r1", QStringLiteral("部署手册"), QString(), "", at(15, 30));
    // Drops the real line breaks that lay out the literal. The \n inside the JSON strings stay,
    // since in a raw string each is a backslash and an n.
    note->content = QString::fromUtf8(EveryFormat).remove(QLatin1Char('\n'));
    note->type = NoteModel::RichText;
    (void)QCoro::waitFor(notes->addNote(note));

    QWidget window;
    window.setObjectName(QStringLiteral("page"));
    window.setAttribute(Qt::WA_StyledBackground);
    window.resize(1050, 800);
    AppContext::setMainWindow(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new NotesPage;
    layout->addWidget(page);
    window.show();
    settle();
    container.ensure<notes_page::NotesLogic>()->openEditor(notes->getNoteById(QStringLiteral("r1")));
    // A selection over a line break and the caret at its end, drawn without blinking.
    QApplication::setCursorFlashTime(0);
    // Without the editor the selection is skipped and the next two pictures are still taken; the
    // second lookup further down then ends the run with 1.
    if (auto *edit = window.findChild<QTextEdit *>(QStringLiteral("noteRichText"))) {
        QTextCursor selection(edit->document()->findBlockByNumber(13));
        selection.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        // position() counts from the start of the document, so the caret lands three characters
        // into the code line. KeepAnchor holds the other end after 还没, which selects 做的事, the line
        // break and "sys".
        selection.setPosition(edit->document()->findBlockByNumber(14).position() + 3, QTextCursor::KeepAnchor);
        // The cursor is a copy with its own position; the editor shows the selection once it is
        // handed back.
        edit->setTextCursor(selection);
        edit->setFocus();
    }
    shoot(&window, out + QStringLiteral("/note-editor.png"));
    window.resize(560, 800);
    shoot(&window, out + QStringLiteral("/note-editor-narrow.png"));
    // The first line of the numbered list made plain with the toolbar, then numbered again:
    // the list below it takes it back in, numbered from 1 as the note reads back.
    window.resize(1050, 800);
    auto *edit = window.findChild<QTextEdit *>(QStringLiteral("noteRichText"));
    auto *ordered = window.findChild<QAbstractButton *>(QStringLiteral("noteTool_orderedList"));
    if (!edit || !ordered)
        return 1;
    // A new cursor has no selection: it replaces the one over two blocks and puts the caret at the
    // start of 备份数据库, the line the button is to change.
    edit->setTextCursor(QTextCursor(edit->document()->findBlockByNumber(5)));
    ordered->click();
    shoot(&window, out + QStringLiteral("/note-editor-list-line-plain.png"));
    // The caret has not been moved here since the first click, so the same button turns the same
    // line back.
    ordered->click();
    shoot(&window, out + QStringLiteral("/note-editor-list-line-numbered.png"));
    return 0;
}
