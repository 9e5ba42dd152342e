/*
 * Colours shell snippets in a QScintilla field and fits the field's height to its text. When the
 * editor asks for styling, styleText hands the whole text to stylesOf, which scans it once from
 * left to right and gives each UTF-16 unit a style; runs of equal style then go back to the editor
 * as byte lengths. Lexer and field paint on the same ground colour. A text change also calls
 * fitHeight, which does nothing until setLineBounds gives an upper bound.
 */
#include "CommandCodeField.h"

#include "view/common/AppContext.h"

#include <QFontDatabase>
#include <QScrollBar>

namespace tavrix {

namespace command_code_field {

struct Word {
    const char *text;
    CommandShellLexer::Style style;
};

// Looked up before the keywords and by whole word, case included: "rm" is coloured, "rmdir" and
// "RM" are not.
const Word SnippetWords[] = {
    {"grep", CommandShellLexer::WordDanger},
    {"rm", CommandShellLexer::WordDanger},
    {"mv", CommandShellLexer::WordDanger},
    {"ls", CommandShellLexer::WordList},
    {"cd", CommandShellLexer::WordPath},
    {"pwd", CommandShellLexer::WordPath},
    {"mkdir", CommandShellLexer::WordPath},
    {"chmod", CommandShellLexer::WordPath},
    {"chown", CommandShellLexer::WordPath},
    {"echo", CommandShellLexer::WordShow},
    {"cat", CommandShellLexer::WordShow},
    {"nano", CommandShellLexer::WordShow},
    {"vi", CommandShellLexer::WordShow},
};

const char *const ShellKeywords[] = {"if", "then", "else", "elif", "fi", "for", "in",
                                     "do", "done", "while", "until", "case", "esac", "function",
                                     "select", "time", "return", "export", "local", "sudo"};

// Characters that hold one argument together, so that "user@host:/tmp" or "--color=auto" is looked
// up as a single word.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.' || c == u'/' || c == u'~' || c == u'='
        || c == u':' || c == u'@' || c == u'%' || c == u'+' || c == u',';
}

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// The first match wins, exact words before shapes: "-9" becomes Option before digits are tested,
// "8080" and "10.5" become Number, and "v2" falls through to Default.
CommandShellLexer::Style styleOfWord(const QString &word)
{
    for (const Word &w : SnippetWords) {
        if (word == QLatin1String(w.text))
            return w.style;
    }
    for (const char *keyword : ShellKeywords) {
        if (word == QLatin1String(keyword))
            return CommandShellLexer::Keyword;
    }
    if (word.startsWith(u'-'))
        return CommandShellLexer::Option;
    bool number = !word.isEmpty();
    for (QChar c : word)
        number = number && (c.isDigit() || c == u'.');
    return number ? CommandShellLexer::Number : CommandShellLexer::Default;
}

// Filled by position in paletteFor, so a field added or moved here must change in both colour
// lists too.
struct Palette {
    QColor text, comment, quoted, variable, number, op, keyword, option;
};

Palette paletteFor(bool dark)
{
    if (dark)
        return {QColor(0xD4, 0xD4, 0xD4), QColor(0x6A, 0x99, 0x55), QColor(0xCE, 0x91, 0x78), QColor(0x9C, 0xDC, 0xFE),
                QColor(0xB5, 0xCE, 0xA8), QColor(0xD7, 0xBA, 0x7D), QColor(0xC5, 0x86, 0xC0), QColor(0x8F, 0xB8, 0xD8)};
    return {QColor(0x24, 0x29, 0x2E), QColor(0x5E, 0x7D, 0x4A), QColor(0xA3, 0x15, 0x15), QColor(0x00, 0x5C, 0xC5),
            QColor(0x09, 0x86, 0x58), QColor(0x79, 0x5E, 0x26), QColor(0xAF, 0x00, 0xDB), QColor(0x2B, 0x5F, 0x8A)};
}

} // namespace command_code_field

using namespace command_code_field;

CommandShellLexer::CommandShellLexer(bool dark, QObject *parent)
    : QsciLexerCustom(parent)
{
    // QScintilla takes a style's size in points: 14 pixels at the usual 96 dpi.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(10.5);
    const Palette colours = paletteFor(dark);
    const QColor deepOrange(0xFF, 0x57, 0x22);
    // Rows name their style, so their order is free. The snippet words, the placeholder marks and
    // "(ssb:)" have fixed colours that do not depend on the dark flag.
    const struct {
        Style style;
        QColor color;
        bool bold;
        bool italic;
    } looks[] = {
        {Default, colours.text, false, false},
        {Comment, colours.comment, false, true},
        {Quoted, colours.quoted, false, false},
        {Variable, colours.variable, false, false},
        {Number, colours.number, false, false},
        {Operator, colours.op, false, false},
        {Keyword, colours.keyword, false, false},
        {Option, colours.option, false, false},
        {WordDanger, QColor(0xCC, 0x78, 0x32), true, false},
        {WordList, QColor(0x68, 0x97, 0xBB), false, true},
        {WordPath, QColor(0x4E, 0x9A, 0x06), true, false},
        {WordShow, QColor(0x68, 0x97, 0xBB), true, false},
        {Placeholder, QColor(0xEE, 0xA8, 0x4D), true, false},
        {Ssb, deepOrange, true, false},
    };
    setDefaultFont(font);
    setDefaultColor(colours.text);
    setDefaultPaper(CommandCodeField::ground());
    for (const auto &look : looks) {
        QFont f = font;
        f.setBold(look.bold);
        f.setItalic(look.italic);
        setFont(f, look.style);
        setColor(look.color, look.style);
        setPaper(CommandCodeField::ground(), look.style);
    }
}

// The names follow the order of the Style enum. QScintilla takes an empty description to mean
// there is no such style, so a new one needs its name here.
QString CommandShellLexer::description(int style) const
{
    static const char *const names[StyleCount] = {"Default", "Comment", "Quoted", "Variable", "Number",
                                                  "Operator", "Keyword", "Option", "Danger", "List",
                                                  "Path", "Show", "Placeholder", "Ssb"};
    return style >= 0 && style < StyleCount ? QString::fromLatin1(names[style]) : QString();
}

// Every branch moves i forward by at least one unit, so the scan ends on any input. Units that no
// branch marks stay Default.
QList<int> CommandShellLexer::stylesOf(const QString &text)
{
    QList<int> styles(text.size(), Default);
    const qsizetype n = text.size();
    const auto mark = [&](qsizetype from, qsizetype to, int style) {
        for (qsizetype k = from; k < to && k < n; ++k)
            styles[k] = style;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        const QStringView rest = QStringView(text).mid(i);
        // Tested before the operators, which would otherwise claim the "(" on its own.
        if (rest.startsWith(u"(ssb:)")) {
            mark(i, i + 6, Ssb);
            i += 6;
        } else if (rest.startsWith(u"{[") || rest.startsWith(u"}]")) {
            mark(i, i + 2, Placeholder);
            i += 2;
        } else if (c == u'$') {
            // Mark and name get separate styles: in "${HOME}/bin" the "$" is Placeholder, "{HOME}"
            // is Variable and "/bin" is scanned as a new word. Without a closing brace the rest of
            // the text is Variable.
            mark(i, i + 1, Placeholder);
            qsizetype j = i + 1;
            if (j < n && text.at(j) == u'{') {
                const qsizetype close = text.indexOf(u'}', j);
                j = close < 0 ? n : close + 1;
            } else {
                while (j < n && isNameChar(text.at(j)))
                    ++j;
            }
            mark(i + 1, j, Variable);
            i = j;
        } else if (c == u'#' && (i == 0 || text.at(i - 1).isSpace())) {
            // A "#" opens a comment only at the start or after white space, so the one in "a#b"
            // stays Default. The newline is left out of the comment.
            qsizetype j = text.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            mark(i, j, Comment);
            i = j;
        } else if (c == u'\'' || c == u'"') {
            qsizetype j = i + 1;
            while (j < n && text.at(j) != c) {
                // A backslash skips the next character in double quotes only, so "a\"b" is one run
                // of six units; in single quotes it is plain text.
                if (c == u'"' && text.at(j) == u'\\')
                    ++j;
                ++j;
            }
            // Takes in the closing quote. Without one, j would pass the end and is cut back to n,
            // so an open quote colours the rest.
            j = std::min(n, j + 1);
            mark(i, j, Quoted);
            i = j;
        } else if (QStringView(u"|&;<>()`!").contains(c)) {
            mark(i, i + 1, Operator);
            ++i;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(text.at(j)) && !QStringView(text).mid(j).startsWith(u"}]"))
                ++j;
            mark(i, j, styleOfWord(text.mid(i, j - i)));
            i = j;
        } else {
            ++i;
        }
    }
    return styles;
}

void CommandShellLexer::styleText(int, int)
{
    QsciScintilla *field = editor();
    if (!field)
        return;
    // Restyled whole from the start: a quote or comment opened earlier changes what follows.
    const QString text = field->text();
    const QList<int> styles = stylesOf(text);
    startStyling(0);
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype j = i + 1;
        while (j < text.size() && styles.at(j) == styles.at(i))
            ++j;
        // Scintilla counts bytes here, and the field holds UTF-8: "é" is one unit but two bytes.
        // Passing j - i would shift the colours of everything after it.
        setStyling(int(text.mid(i, j - i).toUtf8().size()), styles.at(i));
        i = j;
    }
}

CommandCodeField::CommandCodeField(Lines lines, QWidget *parent)
    : QsciScintilla(parent)
{
    setUtf8(true);
    setFrameShape(QFrame::NoFrame);
    const bool dark = AppContext::theme().dark;
    auto *lexer = new CommandShellLexer(dark, this);
    setLexer(lexer);
    QFont gutter = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    gutter.setPointSizeF(9);
    setMarginsFont(gutter);
    setMarginType(0, QsciScintilla::NumberMargin);
    setMarginLineNumbers(0, true);
    setMarginWidth(0, QStringLiteral("000"));
    setMarginWidth(1, 0);
    const QColor ground = CommandCodeField::ground();
    setMarginsBackgroundColor(ground);
    setMarginsForegroundColor(dark ? QColor(0x85, 0x85, 0x85) : QColor(0x9D, 0x9D, 0x9F));
    setPaper(ground);
    setColor(AppContext::theme().onSurface);
    setCaretForegroundColor(AppContext::theme().onSurface);
    setSelectionBackgroundColor(dark ? QColor(0x26, 0x4F, 0x78) : QColor(0xAD, 0xD6, 0xFF));
    setCaretLineVisible(false);
    if (lines == Lines::Wrap) {
        setWrapMode(QsciScintilla::WrapWord);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        setWrapMode(QsciScintilla::WrapNone);
        // Tracking only widens the scroll range, so it starts at 1 and grows to the widest line
        // drawn, with no empty stretch to scroll into.
        setScrollWidth(1);
        setScrollWidthTracking(true);
    }
    connect(this, &QsciScintilla::textChanged, this, &CommandCodeField::fitHeight);
}

QColor CommandCodeField::ground()
{
    // Scintilla paints its ground opaque; the theme's field fill laid over the page gives the
    // colour a see-through field would show there.
    const AppTheme &theme = AppContext::theme();
    const QColor over = theme.inputFill;
    const QColor under = theme.background;
    // Channels are mixed by the fill's opacity: a fill of 1.0 at alpha 0.1 over a page of 0.2
    // gives 0.1 + 0.18 = 0.28.
    const qreal a = over.alphaF();
    return QColor::fromRgbF(over.redF() * a + under.redF() * (1 - a), over.greenF() * a + under.greenF() * (1 - a),
                            over.blueF() * a + under.blueF() * (1 - a));
}

// A positive maxLines must not be below minLines, as std::clamp requires. Zero or less turns
// fitting off but leaves a height already fixed as it is.
void CommandCodeField::setLineBounds(int minLines, int maxLines)
{
    m_minLines = minLines;
    m_maxLines = maxLines;
    fitHeight();
}

void CommandCodeField::fitHeight()
{
    if (m_maxLines <= 0)
        return;
    const int lineHeight = int(SendScintilla(SCI_TEXTHEIGHT, 0L));
    // With bounds 3 and 10, one line of text gets the height of three, and 25 lines get the height
    // of ten and scroll.
    const int shown = std::clamp(lines(), m_minLines, m_maxLines);
    // Room for the sideways scroll bar below the last line.
    setFixedHeight(lineHeight * shown + 8 + horizontalScrollBar()->sizeHint().height());
}

} // namespace tavrix
