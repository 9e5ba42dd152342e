#pragma once

#include <QObject>

class QsciScintilla;

namespace tavrix {

// Undo steps of typing in the code editor by words and lines, as editors take them back:
// the editor itself makes one step of everything typed since the caret last moved. A
// step ends before a word starts after white space, before a line break and before each
// text an input method commits.
class TypingUndoSteps : public QObject {
    Q_OBJECT
public:
    explicit TypingUndoSteps(QsciScintilla *editor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void endStepBefore(QChar typed);
    void endStep();

    QsciScintilla *m_editor;
};

} // namespace tavrix
