#pragma once

#include "view/desktop/term/editor/QsciHeaders.h"

#include <QColor>

namespace tavrix {

// The shell colouring of the snippet editor and the send dialog: shell syntax in one
// colour set per theme, with the snippet words (grep, rm, ls, cd, echo, ... and the
// placeholder marks "{[", "}]", "$") in their fixed styles over it. The whole text is
// styled on each change: snippets are a few lines long.
class CommandShellLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    enum Style {
        Default,
        Comment,
        Quoted,
        Variable,
        Number,
        Operator,
        Keyword,
        Option,
        WordDanger,  // grep, rm, mv
        WordList,    // ls
        WordPath,    // cd, pwd, mkdir, chmod, chown
        WordShow,    // echo, cat, nano, vi
        Placeholder, // "{[", "}]", "$"
        Ssb,         // "(ssb:)"
        StyleCount
    };

    CommandShellLexer(bool dark, QObject *parent = nullptr);

    const char *language() const override { return "Shell"; }
    QString description(int style) const override;
    void styleText(int start, int end) override;

    // The style of each UTF-16 unit of the text, as styleText applies it.
    static QList<int> stylesOf(const QString &text);
};

// A code field holding a snippet's command text, with line numbers, the shell colouring
// and the ground of the theme's input fields, in the text size 14.
class CommandCodeField : public QsciScintilla {
    Q_OBJECT
public:
    enum class Lines { Scroll,
                       Wrap };

    explicit CommandCodeField(Lines lines, QWidget *parent = nullptr);

    // The field's ground: what the theme's input fill shows over the page.
    static QColor ground();

    // Grows with the text between these line counts; none set: the layout decides.
    void setLineBounds(int minLines, int maxLines);

private:
    void fitHeight();

    int m_minLines = 0;
    int m_maxLines = 0;
};

} // namespace tavrix
