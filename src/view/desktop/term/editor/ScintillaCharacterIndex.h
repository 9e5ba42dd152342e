#pragma once

class QsciScintillaBase;

namespace tavrix {

// Character counts over long spans of an editor's text answered from the editor's line
// index rather than by walking the text.
//
// QScintilla tells accessibility where every insertion and deletion happened, and where
// the caret is at every view update, as a character offset that it counts from the start
// of the text: a walk over everything above the caret on every key, some 16 ms at the end
// of a note of 5 MB. It asks through its public SendScintilla, which it calls through the
// dynamic linker like any user of the library, so the program defines that member in front
// of the library's: every message goes on to the library unchanged, except a count of
// characters over more than a few kilobytes in an editor that keeps its line index, which
// is taken from that index and a count within two lines.
class ScintillaCharacterIndex {
public:
    // Makes the editor keep Scintilla's index of the characters before each line.
    static void keep(QsciScintillaBase *editor);
    // How many counts the index has answered so far, the library's own included: a build
    // of QScintilla that calls its members directly, past the program's definition, would
    // leave this at nought however long the note.
    static unsigned long long countsAnswered();
};

} // namespace tavrix
