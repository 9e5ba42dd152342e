/*
 * Filters the editor's key and input method events and puts an undo boundary ahead of the text
 * about to be inserted. The filter runs before the editor handles the event, so the caret and the
 * character before it are still those from before the insertion.
 */
#include "TypingUndoSteps.h"

#include "view/desktop/term/editor/QsciHeaders.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace tavrix {

TypingUndoSteps::TypingUndoSteps(QsciScintilla *editor)
    : QObject(editor)
    , m_editor(editor)
{
    editor->installEventFilter(this);
}

bool TypingUndoSteps::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_editor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            endStepBefore(QLatin1Char('\n'));
        else if (!key->text().isEmpty() && key->text().at(0).isPrint()
                 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            endStepBefore(key->text().at(0));
    } else if (event->type() == QEvent::InputMethod) {
        // While text is only being composed the commit string is empty, and no step ends.
        if (!static_cast<QInputMethodEvent *>(event)->commitString().isEmpty())
            endStep();
    }
    // Never consumed: the editor still has to insert the text.
    return false;
}

void TypingUndoSteps::endStepBefore(QChar typed)
{
    if (typed == QLatin1Char('\n')) {
        endStep();
        return;
    }
    // White space stays in the step of the word before it: in "ab cd" only the c, typed after the
    // space, ends a step.
    if (typed.isSpace())
        return;
    const long caret = m_editor->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    if (caret <= 0)
        return;
    const long before = m_editor->SendScintilla(QsciScintillaBase::SCI_GETCHARAT, static_cast<unsigned long>(caret - 1));
    if (before == ' ' || before == '\t' || before == '\n')
        endStep();
}

void TypingUndoSteps::endStep()
{
    // An empty group is a mark in the editor's undo history: typing after it no longer
    // joins the step before.
    m_editor->SendScintilla(QsciScintillaBase::SCI_BEGINUNDOACTION);
    m_editor->SendScintilla(QsciScintillaBase::SCI_ENDUNDOACTION);
}

} // namespace tavrix
