/*
 * Builds the market's four dialogs from shared pieces. Each opener takes a dark content widget
 * with a heading and a column layout, fills that column with its own widgets and a button row,
 * then has it shown. The buttons that close a dialog are connected last, because they need the
 * dialog object that showing returns. The two yes/no questions share one builder that also carries
 * the caller's callback. Nothing here waits for an answer: whatever follows runs from the buttons'
 * signals.
 */
#include "CommandMarketDialogs.h"

#include "view/common/DialogHelper.h"
#include "view/desktop/term/editor/TermEditorGrammar.h"
#include "view/desktop/term/editor/TermEditorTheme.h"

#include "view/desktop/term/editor/QsciHeaders.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrix::command_market_dialogs {

namespace {

// Shared look of the dark dialogs: white text, flat buttons.
const QString DarkDialogStyle = QStringLiteral(
    "QLabel { color: white; background: transparent; }"
    "QLabel#marketDialogTitle { font-size: 18px; font-weight: bold; }"
    "QPushButton { color: white; background: #2A2F31; border: none; border-radius: 6px; padding: 6px 18px; }"
    "QPushButton#marketConfirmButton, QPushButton#marketAgreementCloseButton { background: #1E88E5; }");

// Returns the content without a parent and hands its layout back through column, so that callers
// can add their widgets below the heading. The object name identifies the dialog's content; the
// heading's own name is what the style sheet and openAgreement look it up by.
QWidget *darkContent(const QString &objectName, const QString &title, QVBoxLayout **column)
{
    auto *content = new QWidget;
    content->setObjectName(objectName);
    content->setStyleSheet(DarkDialogStyle);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(14);
    auto *heading = new QLabel(title);
    heading->setObjectName(QStringLiteral("marketDialogTitle"));
    layout->addWidget(heading);
    *column = layout;
    return content;
}

// The dialog comes back from showNewDialog first and gets the market's box colour afterwards, so
// every dialog here has to go through this function to look alike.
BlurredDialog *showDark(QWidget *content, int width)
{
    BlurredDialog *dialog = showNewDialog(content, width);
    dialog->setBoxColor(DialogBackground);
    return dialog;
}

// Both buttons and the row start without a parent; adding the row to a content's column gives them
// one. The object names matter for the look as well: only the confirm button's name matches the
// blue rule in DarkDialogStyle.
QHBoxLayout *cancelAndConfirm(QPushButton **cancel, QPushButton **confirm)
{
    *cancel = new QPushButton(QStringLiteral("取消"));
    (*cancel)->setObjectName(QStringLiteral("marketCancelButton"));
    *confirm = new QPushButton(QStringLiteral("确定"));
    (*confirm)->setObjectName(QStringLiteral("marketConfirmButton"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(*cancel);
    row->addWidget(*confirm);
    return row;
}

// Puts body between the heading and the two buttons; the column's layout makes it a child of the
// content. An empty onConfirm is allowed: confirming then just closes the dialog.
BlurredDialog *confirmDialog(const QString &objectName, const QString &title, QWidget *body,
                             std::function<void()> onConfirm)
{
    QVBoxLayout *column = nullptr;
    QWidget *content = darkContent(objectName, title, &column);
    column->addWidget(body);
    QPushButton *cancel = nullptr;
    QPushButton *confirm = nullptr;
    column->addLayout(cancelAndConfirm(&cancel, &confirm));
    BlurredDialog *dialog = showDark(content, 400);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    // The callback is moved into the connection, so it lives as long as the connection does. With
    // the dialog as context object, the connection ends when the dialog is destroyed.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [dialog, onConfirm = std::move(onConfirm)] {
        dialog->closeDialog();
        if (onConfirm)
            onConfirm();
    });
    return dialog;
}

// One element becomes one label in openAgreement. Neighbouring literals without a comma are joined
// into one paragraph, so the commas decide where a paragraph ends.
const char *const AgreementParagraphs[] = {
    "1、本命令市场提供的所有命令和脚本均为开源或用户上传内容，我们不对其准确性、可靠性、完整性或适用性做出任何保证。"
    "用户在使用任何命令或脚本前，请务必进行充分的测试，并确保了解其工作原理及对系统可能产生的影响",
    "2、用户因使用本市场中的命令或脚本而产生的任何数据丢失、系统损坏或其他任何形式的损失，均由用户自行承担，"
    "本市场及其运营者不承担任何责任。",
    "3、我们鼓励用户在使用前仔细阅读命令或脚本的文档和说明，并在必要时寻求专业人士的帮助。"
    "如果用户发现任何命令或脚本存在错误、漏洞或其他问题，请及时向我们报告，以便我们采取相应措施。",
};

// Used for the dialog's width only; the editor gets a fixed height but no fixed width of its own.
constexpr int PreviewWidth = 600;
constexpr int PreviewMaxHeight = 400;

// Sets up the lexer, theme, gutter and text first and measures last, since the line height depends
// on the fonts and the line count on the text.
QsciScintilla *previewEditor(const QString &content)
{
    auto *editor = new QsciScintilla;
    editor->setObjectName(QStringLiteral("marketPreviewEditor"));
    editor->setUtf8(true);
    editor->setFrameShape(QFrame::NoFrame);
    QsciLexer *lexer = createTermEditorLexer(TermEditorGrammar::Bash, editor);
    applyTermEditorTheme(lexer);
    editor->setLexer(lexer);
    QFont gutterFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Line numbers are two points smaller than the code, 14 beside the 16 of the editor.
    gutterFont.setPointSize(TermEditorFontPointSize - 2);
    editor->setMarginsFont(gutterFont);
    editor->setMarginType(0, QsciScintilla::NumberMargin);
    editor->setMarginLineNumbers(0, true);
    // The width is that of four digits measured in the margin font, so the font has to be set
    // before this.
    editor->setMarginWidth(0, QStringLiteral("0000"));
    editor->setMarginsBackgroundColor(TermEditorBackground);
    editor->setMarginsForegroundColor(QColor(0x9D, 0x9D, 0x9F));
    // Margin 1 is hidden, which leaves the line numbers in margin 0 and the fold boxes in margin
    // 2.
    editor->setMarginWidth(1, 0);
    editor->setFolding(QsciScintilla::BoxedTreeFoldStyle, 2);
    editor->setFoldMarginColors(TermEditorBackground, TermEditorBackground);
    editor->setPaper(TermEditorBackground);
    editor->setColor(TermEditorTextColor);
    // Tracking only ever widens the scroll range. Starting from 1 instead of Scintilla's wide
    // default keeps short commands from getting a horizontal scroll bar they don't need.
    editor->setScrollWidth(1);
    editor->setScrollWidthTracking(true);
    editor->setText(content);
    editor->setReadOnly(true);
    // As high as the text, up to the limit; longer commands scroll.
    const int lineHeight = int(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 0L));
    const int wanted = lineHeight * std::max(1, editor->lines()) + 24;
    editor->setFixedHeight(std::min(PreviewMaxHeight, wanted));
    return editor;
}

} // namespace

BlurredDialog *openPreview(const CommandMarketModel &entry)
{
    QVBoxLayout *column = nullptr;
    QWidget *content = darkContent(QStringLiteral("marketPreviewDialog"), QStringLiteral("命令预览"), &column);
    column->addWidget(previewEditor(entry.content));
    auto *close = new QPushButton(QStringLiteral("关闭"));
    close->setObjectName(QStringLiteral("marketPreviewCloseButton"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(close);
    column->addLayout(row);
    // The box's padding and the content's margins around the 600 of the code view.
    BlurredDialog *dialog = showDark(content, PreviewWidth + 40);
    QObject::connect(close, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    return dialog;
}

// The body is a question with a link below it. Following the link opens the agreement as a further
// dialog and does not count as an answer to this one.
BlurredDialog *openDownloadConfirm(std::function<void()> onConfirm)
{
    auto *body = new QWidget;
    auto *lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    lines->addWidget(new QLabel(QStringLiteral("确定要下载该命令吗？")));
    auto *link = new QPushButton(QStringLiteral("请务必阅读命令下载协议（下载即同意）"));
    link->setObjectName(QStringLiteral("marketAgreementLink"));
    link->setCursor(Qt::PointingHandCursor);
    // A widget's own style sheet wins over its ancestor's, so this undoes the button look that
    // DarkDialogStyle would give the link.
    link->setStyleSheet(QStringLiteral("QPushButton { color: #42A5F5; background: transparent; padding: 0;"
                                       " text-align: left; text-decoration: underline; }"));
    // The alignment keeps the link at its natural width; without it the clickable area would span
    // the whole row.
    lines->addWidget(link, 0, Qt::AlignLeft);
    QObject::connect(link, &QPushButton::clicked, link, [] { openAgreement(); });
    return confirmDialog(QStringLiteral("marketDownloadDialog"), QStringLiteral("下载命令"), body, std::move(onConfirm));
}

BlurredDialog *openAgreement()
{
    QVBoxLayout *column = nullptr;
    QWidget *content = darkContent(QStringLiteral("marketAgreementDialog"), QStringLiteral("命令下载协议"), &column);
    // Relies on the heading name given in darkContent; the result is used unchecked, so the two
    // names must stay the same. Only the colour changes here, size and weight still come from the
    // shared style.
    content->findChild<QLabel *>(QStringLiteral("marketDialogTitle"))->setStyleSheet(QStringLiteral("color: #C8C8C8;"));
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("marketAgreementText"));
    // The dialog's width below is derived from this same 420, so change both together.
    box->setFixedSize(420, 220);
    auto *paragraphs = new QVBoxLayout(box);
    paragraphs->setContentsMargins(0, 0, 0, 0);
    paragraphs->setSpacing(8);
    for (const char *text : AgreementParagraphs) {
        auto *paragraph = new QLabel(QString::fromUtf8(text));
        paragraph->setWordWrap(true);
        paragraphs->addWidget(paragraph);
    }
    // Takes up the height the paragraphs leave free, so they stay together at the top of the box.
    paragraphs->addStretch(1);
    column->addWidget(box, 0, Qt::AlignHCenter);
    auto *understood = new QPushButton(QStringLiteral("已了解"));
    understood->setObjectName(QStringLiteral("marketAgreementCloseButton"));
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(understood);
    column->addLayout(row);
    BlurredDialog *dialog = showDark(content, 420 + 40);
    QObject::connect(understood, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    return dialog;
}

BlurredDialog *openRemoveConfirm(std::function<void()> onConfirm)
{
    auto *text = new QLabel(QStringLiteral("确定要从命令市场中删除分享的命令吗？"));
    text->setWordWrap(true);
    return confirmDialog(QStringLiteral("marketRemoveDialog"), QStringLiteral("确认"), text, std::move(onConfirm));
}

} // namespace tavrix::command_market_dialogs
