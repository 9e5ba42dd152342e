// Renders the notes grid and the Markdown editor with sample notes into PNG files:
//   notes_screenshot OUTPUT_FOLDER [light]
#include "view/desktop/ScreenshotSupport.h"
#include "core/logic/LogicTestFixture.h"
#include "core/logic/TestRecords.h"
#include "core/common/theme/CustomAppTheme.h"
#include "core/logic/note/NoteGroupsServiceLogic.h"
#include "core/logic/note/NotesServiceLogic.h"
#include "core/controller/notes_page/NotesLogic.h"
#include "view/common/AppContext.h"
#include "view/desktop/notes/NotesGrid.h"
#include "view/desktop/notes/NotesPage.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

namespace {

// Sets emoji codes in headings, text and table cells against the same form inside code, and has
// tables that touch their neighbours. The heading 备注 comes right after the first table's last row,
// and the second table right under a text line; a blank line put in either place would lose that
// case.
const char *const SampleMarkdown = R"(# 部署笔记 :rocket:

上线前检查 :white_check_mark:，有问题找 **运维** :+1:

## 任务
- [x] 备份数据库
- [ ] 切换流量
- [ ] 观察 `:smile:` 日志

## 端口
| 服务 | 端口 | 状态 |
|---|---|---|
| nginx | 443 | :green_circle: 正常 |
| redis | 6379 | :warning: 观察 |
## 备注
切换后核对：
| 项 | 值 | 说明 |
|---|---|---|
| 超时 | 30s | 默认 |

```bash
systemctl restart nginx   # :fire: stays as typed
```

> 参考 [文档](https://127.0.0.1/docs) ~~旧流程~~)";

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const ScreenshotRun run(app, argc, argv);
    const QString &out = run.out;

    if (!LogicTestFixture::prepareProcess())
        return 1;
    LogicTestFixture fixture;
    if (!fixture.start())
        return 1;
    auto &container = ServiceContainer::instance();
    auto notes = container.ensure<NotesServiceLogic>();
    // Its groups are stored before the notes that name them by id, g1 or g2; n4 has an empty group
    // id.
    auto groups = container.ensure<NoteGroupsServiceLogic>();
    (void)QCoro::waitFor(notes->initBox());
    (void)QCoro::waitFor(groups->initBox());
    (void)QCoro::waitFor(groups->addGroup(makeNoteGroup("g1", QStringLiteral("工作"))));
    (void)QCoro::waitFor(groups->addGroup(makeNoteGroup("g2", QStringLiteral("生活"))));
    auto md = makeNote("n1", QStringLiteral("部署笔记"), QString::fromUtf8(SampleMarkdown), "g1", at(15, 30));
    // makeNote takes the text as plainText, so the Markdown source is copied to content too. This
    // and the type are set before addNote stores the note.
    md->content = md->plainText;
    md->type = NoteModel::Markdown;
    (void)QCoro::waitFor(notes->addNote(md));
    (void)QCoro::waitFor(notes->addNote(makeNote("n2", QStringLiteral("购物清单"), QStringLiteral("牛奶\n面包\n鸡蛋"), "g2", at(14))));
    (void)QCoro::waitFor(notes->addNote(makeNote("n3", QStringLiteral("一个标题很长很长的笔记，长到一行放不下的时候就要省略"),
                                                 QStringLiteral("正文同样很长，很长，很长，长到卡片上只能显示一行，其余的部分用省略号代替。"), "g1", at(12))));
    (void)QCoro::waitFor(notes->addNote(makeNote("n4", QString(), QStringLiteral("没有标题的笔记"), "", at(11))));
    (void)QCoro::waitFor(notes->addNote(makeNote("n5", QStringLiteral("SSH 密钥"), QStringLiteral("ssh-keygen -t ed25519"), "g1", at(10))));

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
    // The card rectangle asked for below depends on the grid being laid out, so the window is
    // shown and settled first.
    settle();
    NotesGridView *grid = page->gridPage()->grid();
    // Rows count from 0, and a single stored note makes two rows with its card at row 1, so 2 is
    // the second note card. The pointer rests on it while the picture is taken.
    QTest::mouseMove(grid->viewport(), grid->cardRect(2).center());
    shoot(&window, out + QStringLiteral("/notes-grid.png"));

    auto logic = container.ensure<notes_page::NotesLogic>();
    // The editor takes the grid's place in the page, which is why the grid is pictured first. n1
    // is the note stored with the Markdown type.
    logic->openEditor(notes->getNoteById(QStringLiteral("n1")));
    shoot(&window, out + QStringLiteral("/notes-markdown-editor.png"));
    return 0;
}
