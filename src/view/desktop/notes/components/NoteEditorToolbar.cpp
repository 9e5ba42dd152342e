/*
 * Builds the formatting buttons and turns their clicks into edits of the text editor's document.
 * Character buttons go through changeCharacters and line buttons through changeLines; both hand a
 * small edit function one format at a time and write the result back as one undo step. The state
 * lives in the document, not in the buttons: refreshStates reads the format at the cursor again
 * after each change or cursor move and sets the checked marks from it. A toggle reads the current
 * state once, before it edits, so that all of the selection ends up the same.
 */
#include "NoteEditorToolbar.h"

#include "NoteEditorIcons.h"
#include "NoteRichTextEdit.h"
#include "NoteToolbarFlowLayout.h"
#include "view/common/AppContext.h"
#include "view/desktop/hosts/HostsIcons.h"

#include <QColorDialog>
#include <QMenu>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>

namespace tavrix {

namespace {

constexpr int NoteToolbarGap = 4;
constexpr int NoteToolbarButtonSize = 30;

} // namespace

NoteEditorToolbar::NoteEditorToolbar(NoteRichTextEdit *edit, QWidget *parent)
    : QWidget(parent)
    , m_edit(edit)
{
    setObjectName(QStringLiteral("noteToolbar"));
    // The layout has to exist before the first call to add, which puts each button into layout().
    auto *flow = new NoteToolbarFlowLayout(this, NoteToolbarGap);
    flow->setContentsMargins(8, 4, 8, 4);

    auto *undo = add(QStringLiteral("undo"), QStringLiteral("↶"), QStringLiteral("撤销"));
    connect(undo, &QToolButton::clicked, m_edit, &QTextEdit::undo);
    // undoAvailable reports changes only, so the state before the first one is set by hand; redo
    // below does the same.
    undo->setEnabled(false);
    connect(m_edit, &QTextEdit::undoAvailable, undo, &QWidget::setEnabled);
    auto *redo = add(QStringLiteral("redo"), QStringLiteral("↷"), QStringLiteral("重做"));
    connect(redo, &QToolButton::clicked, m_edit, &QTextEdit::redo);
    redo->setEnabled(false);
    connect(m_edit, &QTextEdit::redoAvailable, redo, &QWidget::setEnabled);

    addMenu(QStringLiteral("size"), QStringLiteral("字号"), QStringLiteral("字号"),
            {{QStringLiteral("small"), QStringLiteral("小")},
             {QStringLiteral("large"), QStringLiteral("大")},
             {QStringLiteral("huge"), QStringLiteral("超大")},
             {QString(), QStringLiteral("清除字号")}},
            [this](const QString &size) {
                // Capturing size by reference is enough, because changeCharacters has finished
                // with the edit function when it returns. The empty value of the last entry
                // removes the property instead of storing an empty size.
                changeCharacters([&size](QTextCharFormat &f) {
                    if (size.isEmpty())
                        f.clearProperty(NoteDocument::SizeProperty);
                    else
                        f.setProperty(NoteDocument::SizeProperty, size);
                });
            });

    auto *bold = add(QStringLiteral("bold"), QStringLiteral("B"), QStringLiteral("加粗"), true);
    connect(bold, &QToolButton::clicked, this, [this] {
        // Weights above Bold count as bold too: text at QFont::Black gives true here, so a click
        // clears its weight. Turning off clears the property rather than setting a normal weight,
        // so the format carries no weight of its own; italic, strike and code do likewise.
        toggleCharacter([](const QTextCharFormat &f) { return f.fontWeight() >= QFont::Bold; },
                        [](QTextCharFormat &f, bool on) {
                            if (on)
                                f.setFontWeight(QFont::Bold);
                            else
                                f.clearProperty(QTextFormat::FontWeight);
                        });
    });
    auto *italic = add(QStringLiteral("italic"), QStringLiteral("I"), QStringLiteral("斜体"), true);
    connect(italic, &QToolButton::clicked, this, [this] {
        toggleCharacter([](const QTextCharFormat &f) { return f.fontItalic(); },
                        [](QTextCharFormat &f, bool on) {
                            if (on)
                                f.setFontItalic(true);
                            else
                                f.clearProperty(QTextFormat::FontItalic);
                        });
    });
    auto *underline = add(QStringLiteral("underline"), QStringLiteral("U"), QStringLiteral("下划线"), true);
    connect(underline, &QToolButton::clicked, this, [this] {
        toggleCharacter([](const QTextCharFormat &f) { return f.fontUnderline(); },
                        [](QTextCharFormat &f, bool on) {
                            // Qt keeps an underline as a style with an optional colour, and
                            // fontUnderline is true for the single style only. All three
                            // properties go in both directions, so a wavy or coloured underline
                            // leaves nothing behind when a plain one is set or the underline is
                            // turned off.
                            f.clearProperty(QTextFormat::TextUnderlineStyle);
                            f.clearProperty(QTextFormat::TextUnderlineColor);
                            f.clearProperty(QTextFormat::FontUnderline);
                            if (on)
                                f.setFontUnderline(true);
                        });
    });
    auto *strike = add(QStringLiteral("strike"), QStringLiteral("S"), QStringLiteral("删除线"), true);
    connect(strike, &QToolButton::clicked, this, [this] {
        toggleCharacter([](const QTextCharFormat &f) { return f.fontStrikeOut(); },
                        [](QTextCharFormat &f, bool on) {
                            if (on)
                                f.setFontStrikeOut(true);
                            else
                                f.clearProperty(QTextFormat::FontStrikeOut);
                        });
    });
    auto *code = add(QStringLiteral("code"), QStringLiteral("</>"), QStringLiteral("行内代码"), true);
    connect(code, &QToolButton::clicked, this, [this] {
        toggleCharacter([](const QTextCharFormat &f) { return f.boolProperty(NoteDocument::InlineCodeProperty); },
                        [](QTextCharFormat &f, bool on) {
                            if (on)
                                f.setProperty(NoteDocument::InlineCodeProperty, true);
                            else
                                f.clearProperty(NoteDocument::InlineCodeProperty);
                        });
    });
    for (const bool sub : {true, false}) {
        // Both scripts are values of one property, so turning superscript on over subscript text
        // replaces it, and the two buttons are never checked together. The handlers capture the
        // value by copy because it ends with this pass of the loop.
        const auto alignment = sub ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignSuperScript;
        auto *script = add(sub ? QStringLiteral("subscript") : QStringLiteral("superscript"),
                           sub ? QStringLiteral("x₂") : QStringLiteral("x²"), sub ? QStringLiteral("下标") : QStringLiteral("上标"),
                           true);
        connect(script, &QToolButton::clicked, this, [this, alignment] {
            toggleCharacter([alignment](const QTextCharFormat &f) { return f.verticalAlignment() == alignment; },
                            [alignment](QTextCharFormat &f, bool on) {
                                if (on)
                                    f.setVerticalAlignment(alignment);
                                else
                                    f.clearProperty(QTextFormat::TextVerticalAlignment);
                            });
        });
    }
    auto *color = add(QStringLiteral("color"), QStringLiteral("A"), QStringLiteral("文字颜色"));
    connect(color, &QToolButton::clicked, this, [this] { chooseColor(false); });
    auto *background = add(QStringLiteral("background"), QStringLiteral("▇"), QStringLiteral("背景颜色"));
    connect(background, &QToolButton::clicked, this, [this] { chooseColor(true); });
    auto *clear = add(QStringLiteral("clear"), QStringLiteral("T̸"), QStringLiteral("清除格式"));
    connect(clear, &QToolButton::clicked, this, [this] {
        // The whole format is replaced, so links, colours, sizes and inline code go as well as
        // bold and the like. Line formats stay, and changeCharacters applies the line's look to
        // the bare format afterwards.
        changeCharacters([](QTextCharFormat &f) {
            // An embedded item stays what it is; only its formatting goes.
            QTextCharFormat bare;
            if (f.hasProperty(NoteDocument::EmbedProperty)) {
                bare.setObjectType(f.objectType());
                bare.setProperty(NoteDocument::EmbedProperty, f.property(NoteDocument::EmbedProperty));
            }
            f = bare;
        });
    });

    addMenu(QStringLiteral("header"), QStringLiteral("正文"), QStringLiteral("标题样式"),
            {{QStringLiteral("0"), QStringLiteral("正文")},
             {QStringLiteral("1"), QStringLiteral("标题 1")},
             {QStringLiteral("2"), QStringLiteral("标题 2")},
             {QStringLiteral("3"), QStringLiteral("标题 3")}},
            [this](const QString &level) {
                // The entries give 0 to 3, where 0 makes the line body text again.
                changeLines([&level](NoteDocument::LineFormat &l) { l.header = level.toInt(); });
            });

    auto *ordered = add(QStringLiteral("orderedList"), QStringLiteral("1."), QStringLiteral("编号列表"), true);
    connect(ordered, &QToolButton::clicked, this, [this] { toggleList(NoteDocument::ListKind::Ordered); });
    auto *bullet = add(QStringLiteral("bulletList"), QStringLiteral("•"), QStringLiteral("项目符号列表"), true);
    connect(bullet, &QToolButton::clicked, this, [this] { toggleList(NoteDocument::ListKind::Bullet); });
    auto *check = add(QStringLiteral("checkList"), QStringLiteral("☑"), QStringLiteral("清单"), true);
    connect(check, &QToolButton::clicked, this, [this] { toggleList(NoteDocument::ListKind::Unchecked); });
    auto *codeBlock = add(QStringLiteral("codeBlock"), QStringLiteral("{ }"), QStringLiteral("代码块"), true);
    connect(codeBlock, &QToolButton::clicked, this, [this] {
        // The caret's line decides for all lines, and the new value is fixed before the first
        // edit. With the caret in a code line and plain lines also selected, on is false and every
        // selected line ends up plain; the quote button works the same way.
        const bool on = !NoteDocument::lineFormat(m_edit->textCursor().block()).codeBlock;
        changeLines([on](NoteDocument::LineFormat &l) { l.codeBlock = on; });
    });
    auto *quote = add(QStringLiteral("quote"), QStringLiteral("❝"), QStringLiteral("引用"), true);
    connect(quote, &QToolButton::clicked, this, [this] {
        const bool on = !NoteDocument::lineFormat(m_edit->textCursor().block()).blockquote;
        changeLines([on](NoteDocument::LineFormat &l) { l.blockquote = on; });
    });
    auto *more = add(QStringLiteral("indentMore"), QStringLiteral("⇥"), QStringLiteral("增加缩进"));
    connect(more, &QToolButton::clicked, this, [this] {
        // Each line is clamped by itself, so lines at different depths keep their distance until
        // one reaches the limit. At MaxIndent a further step changes nothing, as does a step back
        // at 0 in the handler below.
        changeLines([](NoteDocument::LineFormat &l) { l.indent = std::min(l.indent + 1, NoteDocument::MaxIndent); });
    });
    auto *less = add(QStringLiteral("indentLess"), QStringLiteral("⇤"), QStringLiteral("减少缩进"));
    connect(less, &QToolButton::clicked, this, [this] {
        changeLines([](NoteDocument::LineFormat &l) { l.indent = std::max(l.indent - 1, 0); });
    });

    auto *link = add(QStringLiteral("link"), QStringLiteral("🔗"), QStringLiteral("链接"));
    connect(link, &QToolButton::clicked, this, &NoteEditorToolbar::linkRequested);
    auto *search = add(QStringLiteral("search"), QStringLiteral("🔍"), QStringLiteral("查找"));
    connect(search, &QToolButton::clicked, this, &NoteEditorToolbar::searchRequested);
    auto *cut = add(QStringLiteral("cut"), QStringLiteral("✂"), QStringLiteral("剪切"));
    // Cut, copy and paste go straight to the editor. Its pressed connection, made in add, comes
    // before clicked, so a paste still going in has been finished by then.
    connect(cut, &QToolButton::clicked, m_edit, &QTextEdit::cut);
    auto *copy = add(QStringLiteral("copy"), QStringLiteral("⎘"), QStringLiteral("复制"));
    connect(copy, &QToolButton::clicked, m_edit, &QTextEdit::copy);
    auto *paste = add(QStringLiteral("paste"), QStringLiteral("📋"), QStringLiteral("粘贴"));
    connect(paste, &QToolButton::clicked, m_edit, &QTextEdit::paste);

    // The glyphs of the character buttons show what they do.
    QFont font = bold->font();
    // Each font starts as a copy of the button's own, so family and size stay and one trait
    // changes.
    font.setBold(true);
    bold->setFont(font);
    font = italic->font();
    font.setItalic(true);
    italic->setFont(font);
    font = underline->font();
    font.setUnderline(true);
    underline->setFont(font);
    font = strike->font();
    font.setStrikeOut(true);
    strike->setFont(font);
    const QColor ink = AppContext::theme().onBackground;
    const QSize iconSize(18, 18);
    const std::pair<QToolButton *, QIcon> drawn[] = {
        {bullet, note_editor_icons::bulletList(ink)},
        {link, note_editor_icons::link(ink)},
        {search, hosts_icons::icon(hosts_icons::Glyph::Search, ink, 18)},
        {copy, note_editor_icons::copy(ink)},
        {paste, note_editor_icons::paste(ink)},
    };
    // These buttons were made with a text glyph; the icon-only style hides it and leaves the text
    // in place.
    for (const auto &[b, icon] : drawn) {
        b->setIcon(icon);
        b->setIconSize(iconSize);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    // Fixed colours that mark the two buttons apart; refreshStates does not change them to the
    // colour at the cursor.
    color->setStyleSheet(QStringLiteral("QToolButton { color: #E53935; font-weight: bold; }"));
    background->setStyleSheet(QStringLiteral("QToolButton { color: #F9A825; }"));

    // Both signals are needed: a move to another line can leave the character format equal while
    // the list or heading differs, and a format set without a selection changes no position.
    connect(m_edit, &QTextEdit::cursorPositionChanged, this, &NoteEditorToolbar::refreshStates);
    connect(m_edit, &QTextEdit::currentCharFormatChanged, this, &NoteEditorToolbar::refreshStates);
    // The first reading is done by hand, and only now, because button() finds just what add has
    // already registered.
    refreshStates();
}

// Makes one button, names it so that button() can find it, and places it after those added before.
// What a click does is left to the caller.
QToolButton *NoteEditorToolbar::add(const QString &name, const QString &text, const QString &tip, bool checkable)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QStringLiteral("noteTool_") + name);
    button->setText(text);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    // Qt flips a checkable button on each click by itself. The handlers end in refreshStates,
    // which sets the mark from the text again, so the two cannot drift apart.
    button->setCheckable(checkable);
    button->setAutoRaise(true);
    // Without this a click could take the keyboard focus from the editor, and typing would not go
    // on in the note.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumSize(NoteToolbarButtonSize, NoteToolbarButtonSize);
    button->setCursor(Qt::PointingHandCursor);
    // Whatever a button does, it does on the note with a running paste all in.
    connect(button, &QToolButton::pressed, m_edit, &NoteRichTextEdit::finishInserting);
    layout()->addWidget(button);
    m_buttons.push_back(button);
    return button;
}

// Adds a button that opens a menu at once and calls chosen with the value of the picked entry, not
// its label. An empty value is allowed and stands for removal.
QToolButton *NoteEditorToolbar::addMenu(const QString &name, const QString &text, const QString &tip,
                                        const std::vector<std::pair<QString, QString>> &entries,
                                        const std::function<void(const QString &)> &chosen)
{
    QToolButton *button = add(name, text, tip);
    button->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(button);
    // A menu button opens its menu on the press, before the press reaches the button's
    // other receivers: the note is all in before a choice can edit it.
    connect(menu, &QMenu::aboutToShow, m_edit, &NoteRichTextEdit::finishInserting);
    for (const auto &[value, label] : entries) {
        QAction *action = menu->addAction(label);
        // Gives names such as noteTool_size_large, and noteTool_size_clear for the empty value, so
        // each action can be told apart without its label.
        action->setObjectName(QStringLiteral("noteTool_%1_%2").arg(name, value.isEmpty() ? QStringLiteral("clear") : value));
        // A plain variable, since a C++17 lambda cannot capture a structured binding. The action
        // keeps its own copies of value and callback, because the caller's arguments are gone when
        // an entry is picked.
        const QString chosenValue = value;
        connect(action, &QAction::triggered, this, [chosen, chosenValue] { chosen(chosenValue); });
    }
    // setMenu does not take ownership; the menu is freed with the button because the button is its
    // parent.
    button->setMenu(menu);
    return button;
}

// Takes the short name, such as bold, and adds the prefix that add gave it. An unknown name gives
// null, which callers have to check.
QToolButton *NoteEditorToolbar::button(const QString &name) const
{
    const QString objectName = QStringLiteral("noteTool_") + name;
    for (QToolButton *b : m_buttons) {
        if (b->objectName() == objectName)
            return b;
    }
    return nullptr;
}

// Gives the one format that stands for the whole selection, or the typing format when nothing is
// selected. The toggles and refreshStates both use it, so a checked mark and the next click agree.
QTextCharFormat NoteEditorToolbar::formatAtCursor() const
{
    QTextCursor cursor = m_edit->textCursor();
    if (!cursor.hasSelection())
        return m_edit->currentCharFormat();
    // The first selected character decides whether a toggle turns on or off.
    QTextCursor first(m_edit->document());
    // charFormat describes the character before the cursor, hence the one added: for a selection
    // from 4 to 9 the cursor goes to 5 and reads the character at 4.
    first.setPosition(cursor.selectionStart() + 1);
    return first.charFormat();
}

void NoteEditorToolbar::toggleCharacter(const std::function<bool(const QTextCharFormat &)> &isOn,
                                        const std::function<void(QTextCharFormat &, bool)> &set)
{
    // Decided once for the whole selection. If the first character is bold and the rest is not, on
    // is false and all of it becomes plain, instead of each piece being flipped.
    const bool on = !isOn(formatAtCursor());
    changeCharacters([&](QTextCharFormat &f) { set(f, on); });
}

// Works in two passes over a selection: first it collects each run of equal format with its edited
// format, then it writes them. A run keeps its other attributes, so making a half-red selection
// bold leaves the red where it was.
void NoteEditorToolbar::changeCharacters(const std::function<void(QTextCharFormat &)> &edit)
{
    QTextCursor cursor = m_edit->textCursor();
    const QFont base = m_edit->document()->defaultFont();
    if (!cursor.hasSelection()) {
        QTextCharFormat format = m_edit->currentCharFormat();
        edit(format);
        // Has to follow the edit, so that the look is worked out from the changed format and the
        // line it stands in; the selection path below keeps the same order.
        NoteDocument::applyLook(format, NoteDocument::lineFormat(cursor.block()), base);
        m_edit->setCurrentCharFormat(format);
        refreshStates();
        return;
    }
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    struct Piece {
        int from;
        int to;
        QTextCharFormat format;
    };
    // Setting a format can split or join fragments, which would upset an iteration still running
    // over them, so nothing is written until all runs are known.
    std::vector<Piece> pieces;
    // A block that starts exactly at the end of the selection is left out: with three letters in
    // the first line the second starts at 4, and a selection from 0 to 4 does not reach its text.
    for (QTextBlock block = m_edit->document()->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        const auto line = NoteDocument::lineFormat(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the selection. For a selection from 3 to 8, a fragment at 0 of
            // length 5 gives 3 to 5, and the next, at 5 of length 6, gives 5 to 8; fragments
            // outside give an empty range and are skipped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (!fragment.isValid() || from >= to)
                continue;
            QTextCharFormat format = fragment.charFormat();
            edit(format);
            NoteDocument::applyLook(format, line, base);
            pieces.push_back({from, to, format});
        }
    }
    // A cursor of its own leaves the user's selection as it is. Formats do not change the text
    // length, so the collected positions hold through the loop, and the edit block makes all
    // pieces one undo step.
    QTextCursor change(m_edit->document());
    change.beginEditBlock();
    for (const Piece &piece : pieces) {
        change.setPosition(piece.from);
        change.setPosition(piece.to, QTextCursor::KeepAnchor);
        change.setCharFormat(piece.format);
    }
    change.endEditBlock();
    refreshStates();
}

// Runs the edit on the line format of each block from the start to the end of the selection, both
// included, as one undo step. Each block's own format is read first, so fields the edit leaves
// alone keep their values.
void NoteEditorToolbar::changeLines(const std::function<void(NoteDocument::LineFormat &)> &edit)
{
    const QTextCursor cursor = m_edit->textCursor();
    QTextDocument *document = m_edit->document();
    const QTextBlock first = document->findBlock(cursor.selectionStart());
    // Without a selection this is the caret's block, so one line changes. A selection that ends at
    // the very start of a line includes that line, unlike in changeCharacters.
    const QTextBlock last = document->findBlock(cursor.selectionEnd());
    QTextCursor change(document);
    change.beginEditBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        auto line = NoteDocument::lineFormat(block);
        edit(line);
        change.setPosition(block.position());
        NoteDocument::setLineFormat(change, line);
        if (block == last)
            break;
    }
    change.endEditBlock();
    // What is typed next follows the line's new look.
    QTextCharFormat typing = m_edit->currentCharFormat();
    // Read again from the document, since the loop above has just changed the caret's line.
    NoteDocument::applyLook(typing, NoteDocument::lineFormat(m_edit->textCursor().block()), document->defaultFont());
    m_edit->setCurrentCharFormat(typing);
    refreshStates();
}

// Sets the list kind on the selected lines, or removes it when the caret's line already has it.
// Ticked and unticked lines count as one kind here.
void NoteEditorToolbar::toggleList(NoteDocument::ListKind kind)
{
    const auto current = NoteDocument::lineFormat(m_edit->textCursor().block()).list;
    const auto isCheck = [](NoteDocument::ListKind k) {
        return k == NoteDocument::ListKind::Checked || k == NoteDocument::ListKind::Unchecked;
    };
    const bool same = current == kind || (isCheck(current) && isCheck(kind));
    // Lines that are already check-list items are left alone when a check list is set. With the
    // caret in a plain line and a ticked line also selected, the plain one becomes Unchecked and
    // the ticked one keeps its tick.
    changeLines([&](NoteDocument::LineFormat &l) {
        if (same)
            l.list = NoteDocument::ListKind::None;
        else if (!(isCheck(kind) && isCheck(l.list)))
            l.list = kind;
    });
}

// An empty target removes the link. Without a selection the link goes into the typing format, as
// with any other character change.
void NoteEditorToolbar::setLink(const QString &target)
{
    changeCharacters([&target](QTextCharFormat &f) {
        if (target.isEmpty()) {
            f.clearProperty(QTextFormat::IsAnchor);
            f.clearProperty(QTextFormat::AnchorHref);
        } else {
            f.setAnchor(true);
            f.setAnchorHref(target);
        }
    });
}

void NoteEditorToolbar::chooseColor(bool background)
{
    if (m_colorDialog)
        m_colorDialog->close();
    const QTextCharFormat now = formatAtCursor();
    const QBrush brush = background ? now.background() : now.foreground();
    // Text without a colour of its own has no brush here, and the chooser then starts at black.
    auto *dialog = new QColorDialog(brush.style() != Qt::NoBrush ? brush.color() : QColor(Qt::black), this);
    dialog->setObjectName(QStringLiteral("noteColorDialog"));
    dialog->setWindowTitle(background ? QStringLiteral("背景颜色") : QStringLiteral("文字颜色"));
    dialog->setOption(QColorDialog::ShowAlphaChannel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_colorDialog = dialog;
    // The selection may move while the chooser is open; the colour goes where it was.
    const QTextCursor selection = m_edit->textCursor();
    // colorSelected comes only when the user accepts, so cancelling changes nothing. open() below
    // returns at once, so the handler runs after this method has ended and must hold copies.
    connect(dialog, &QColorDialog::colorSelected, this, [this, background, selection](const QColor &color) {
        // changeCharacters works on the editor's current selection, so the remembered one is put
        // back first.
        m_edit->setTextCursor(selection);
        changeCharacters([background, color](QTextCharFormat &f) {
            if (background) {
                f.setBackground(color);
                // Setting the brush alone would leave this property from the earlier colour in the
                // format.
                f.clearProperty(NoteDocument::BackgroundTextProperty);
            } else {
                f.setForeground(color);
                f.clearProperty(NoteDocument::ColorTextProperty);
            }
        });
    });
    dialog->open();
}

// Only reads the text and sets the buttons. setChecked emits toggled but not clicked, and the
// handlers listen to clicked, so updating a mark never edits the note.
void NoteEditorToolbar::refreshStates()
{
    const QTextCharFormat f = formatAtCursor();
    const auto line = NoteDocument::lineFormat(m_edit->textCursor().block());
    const auto check = [this](const char *name, bool on) {
        if (QToolButton *b = button(QString::fromLatin1(name)))
            b->setChecked(on);
    };
    // These tests have to match those of the toggles in the constructor; otherwise a button could
    // show one state and act on the other.
    check("bold", f.fontWeight() >= QFont::Bold);
    check("italic", f.fontItalic());
    check("underline", f.fontUnderline());
    check("strike", f.fontStrikeOut());
    check("code", f.boolProperty(NoteDocument::InlineCodeProperty));
    check("subscript", f.verticalAlignment() == QTextCharFormat::AlignSubScript);
    check("superscript", f.verticalAlignment() == QTextCharFormat::AlignSuperScript);
    check("orderedList", line.list == NoteDocument::ListKind::Ordered);
    check("bulletList", line.list == NoteDocument::ListKind::Bullet);
    check("checkList", line.list == NoteDocument::ListKind::Checked || line.list == NoteDocument::ListKind::Unchecked);
    check("codeBlock", line.codeBlock);
    check("quote", line.blockquote);
    // The heading button shows its state as text, for example level 2 as 标题 2 and level 0 as 正文.
    if (QToolButton *header = button(QStringLiteral("header")))
        header->setText(line.header ? QStringLiteral("标题 %1").arg(line.header) : QStringLiteral("正文"));
}

} // namespace tavrix
