// Feeds arbitrary bytes to the rich-text note reader as if a cloud snapshot or an older
// store had held them. The reader must refuse them or build a document; a built document
// must write an operation list that reads back and writes to the same bytes again.
#include "core/model/note/NoteDocument.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // Documents need the font machinery of a GUI application; no window is ever made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace tavrix;
    const QString content = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QTextDocument document;
    if (!NoteDocument::read(content, document))
        return 0;
    const QByteArray written = NoteDocument::write(document);
    (void)NoteDocument::plainText(document);
    QTextDocument again;
    if (!NoteDocument::read(QString::fromUtf8(written), again) || NoteDocument::write(again) != written)
        std::abort();
    return 0;
}
