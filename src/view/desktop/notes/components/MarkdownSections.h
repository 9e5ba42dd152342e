#pragma once

#include <QString>
#include <QStringList>

namespace tavrix::markdown_sections {

// Cuts a Markdown source into pieces that render alone exactly as they do together, so a
// long note is rendered again only where it changed. A piece starts at an ATX heading in
// the first column that no fenced code, HTML block or table row runs into; joined by "\n"
// the pieces give the source back. A source that defines link references (a link may use
// a definition far away) stays one piece.
QStringList split(const QString &source);

// A piece of the preview's source, as rendered alone. A paragraph of more than
// LongParagraph characters costs Qt's Markdown import time that grows with the square of
// its length, and it would make one block that is laid out whole, however little of it
// shows; so it is cut into parts of about PartLength characters, each rendered as a block
// of its own, with no room between them.
struct Piece {
    QString text;
    bool continues = false; // carries on the paragraph that the piece before ends in
    bool continued = false; // its last paragraph carries on in the next piece
    bool inLine = false;    // continues in the middle of a source line (joined with nothing)
    // For a part that carries on the paragraph of a list item or a quote: the marks ("- ",
    // "> ") that put it there when rendered alone; not part of the source.
    QString context;
    bool operator==(const Piece &) const = default;
};

constexpr qsizetype LongParagraph = 4096;
constexpr qsizetype PartLength = 1024;

// split(), with every long paragraph cut into parts: one at the top level, or the lazily
// continued one of a list item or a quote (not one in a table, code or HTML). Joined (by "\n", or by nothing before a piece inLine) the
// pieces give the source back.
QList<Piece> pieces(const QString &source);

} // namespace tavrix::markdown_sections
