#pragma once

#include "NoteDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTextBlock;
class QTextDocument;

namespace tavrix {

// Writes a rich-text note's QTextDocument out as its operation list (compact JSON, ending
// with a line end) and its plain text (every line's text and "\n", U+FFFC for each embedded
// item): the attributes of the characters and lines, never their look. Neighbouring text
// runs whose attributes are equal go into one operation. A line's share of both can be
// written on its own and the shares joined later, byte for byte the same.
class NoteOperationWriter {
public:
    static QByteArray write(const QTextDocument &document);
    static QString plainText(const QTextDocument &document);

    static std::shared_ptr<const NoteDocument::LinePart> linePart(const QTextBlock &block);
    static QByteArray write(const NoteDocument::LineParts &lines);
    static QString plainText(const NoteDocument::LineParts &lines);
};

} // namespace tavrix
