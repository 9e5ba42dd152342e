#pragma once

#include <QObject>

#include <vector>

class QsciScintilla;

namespace tavrix {

// Fold levels of a Markdown source in the code editor, which its lexer does not give: a
// heading of n marks opens a block holding everything down to the next heading of n marks
// or fewer; marks inside fenced code are code. What each line starts in is remembered, so
// an edit recomputes its own lines and those after it only as far as the change reaches.
class MarkdownFolding : public QObject {
    Q_OBJECT
public:
    explicit MarkdownFolding(QsciScintilla *editor);

    // Levels for every line; for a text set anew.
    void updateAll();

private:
    // What a line starts in: the depth of the heading above it and an open fence.
    struct LineState {
        int depth = 0;
        QChar fenceMark;
        int fenceLength = 0;
        bool operator==(const LineState &) const = default;
    };

    void onModified(int position, int modificationType, int linesAdded);
    void updatePending();
    LineState levelOf(int line, const LineState &start, int *level) const;

    QsciScintilla *m_editor;
    std::vector<LineState> m_starts; // per line, one more for the end
    int m_dirtyFrom = -1;            // first line to recompute; -1 for none
    int m_dirtyTo = -1;              // last line known changed
    bool m_updatePending = false;
};

} // namespace tavrix
