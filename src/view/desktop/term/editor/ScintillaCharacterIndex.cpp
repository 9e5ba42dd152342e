#include "ScintillaCharacterIndex.h"

#include "QsciHeaders.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace tavrix {

namespace {

// Spans shorter than this are counted by the library itself, as fast as the index.
constexpr long ShortSpan = 16 * 1024;

// Editors live on the window's thread only.
unsigned long long answered = 0;

using SendFunction = long (*)(const QsciScintillaBase *, unsigned int, unsigned long, long);

SendFunction librarySend()
{
    // The member as the library exports it; the program's own definition below stands in
    // front of it for every caller of the process.
    static const SendFunction send = [] {
        void *found = dlsym(RTLD_NEXT, "_ZNK17QsciScintillaBase13SendScintillaEjml");
        if (!found) {
            std::fprintf(stderr, "tavrix: QScintilla's SendScintilla was not found\n");
            std::abort();
        }
        return reinterpret_cast<SendFunction>(found);
    }();
    return send;
}

long charactersBefore(const QsciScintillaBase *editor, long position)
{
    const SendFunction send = librarySend();
    const long line = send(editor, QsciScintillaBase::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position), 0);
    const long lineStart = send(editor, QsciScintillaBase::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line), 0);
    return send(editor, QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, static_cast<unsigned long>(line),
                QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32)
         + send(editor, QsciScintillaBase::SCI_COUNTCHARACTERS, static_cast<unsigned long>(lineStart), position);
}

} // namespace

void ScintillaCharacterIndex::keep(QsciScintillaBase *editor)
{
    editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX,
                          static_cast<unsigned long>(QsciScintillaBase::SC_LINECHARACTERINDEX_UTF32));
}

unsigned long long ScintillaCharacterIndex::countsAnswered()
{
    return answered;
}

} // namespace tavrix

long QsciScintillaBase::SendScintilla(unsigned int msg, unsigned long wParam, long lParam) const
{
    const tavrix::SendFunction send = tavrix::librarySend();
    if (msg == SCI_COUNTCHARACTERS && lParam - static_cast<long>(wParam) > tavrix::ShortSpan
        && static_cast<long>(wParam) >= 0
        && (send(this, SCI_GETLINECHARACTERINDEX, 0, 0) & SC_LINECHARACTERINDEX_UTF32) != 0
        && lParam <= send(this, SCI_GETLENGTH, 0, 0)) {
        ++tavrix::answered;
        return tavrix::charactersBefore(this, lParam) - tavrix::charactersBefore(this, static_cast<long>(wParam));
    }
    return send(this, msg, wParam, lParam);
}
