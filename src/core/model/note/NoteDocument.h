#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QTextFormat>

#include <memory>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextCursor;
class QTextDocument;

namespace tavrix {

// A rich-text note's stored form, a JSON list of insert operations, and the QTextDocument
// its editor works on, converted both ways. Character attributes live on the characters'
// formats, line attributes on their blocks. What the editor cannot show (attributes it does
// not know, values outside the ones it sets, embedded items) rides along in user
// properties with its JSON, so a note survives any number of opens and saves unchanged.
// The formats also carry the look (sizes, fixed pitch, the heading weight); the writer reads
// only the attributes, never the look. The reading is NoteOperationReader's, the writing
// NoteOperationWriter's; this is where both meet the line attributes and the look.
class NoteDocument {
public:
    enum Property {
        InlineCodeProperty = QTextFormat::UserProperty + 0x540, // bool
        SizeProperty,                                           // "small", "large" or "huge"
        ColorTextProperty,                                      // "color" as stored, kept while the colour is unchanged
        BackgroundTextProperty,                                 // "background" likewise
        CarriedProperty,                                        // a run's other attributes: compact JSON object text
        EmbedProperty,                                          // an embedded item's insert object: compact JSON text
        CodeBlockProperty,                                      // bool, on a block
        BlockquoteProperty,                                     // bool, on a block
        CarriedLineProperty,                                    // a line end's other attributes: compact JSON object text
    };
    // The object type of the U+FFFC that stands for an embedded item.
    static constexpr int EmbedObjectType = QTextFormat::UserObject + 0x54;
    static constexpr int MaxIndent = 5;
    // The character that stands for an embedded item, and the marks a table or frame leaves
    // in a block's text, which are no text of the note.
    static constexpr QChar EmbedChar = QChar::ObjectReplacementCharacter;
    static constexpr char16_t FrameStart = 0xFDD0;
    static constexpr char16_t FrameEnd = 0xFDD1;

    enum class ListKind { None,
                          Ordered,
                          Bullet,
                          Unchecked,
                          Checked };
    struct LineFormat {
        int header = 0; // 0 for normal text, else 1 to 3
        ListKind list = ListKind::None;
        bool codeBlock = false;
        bool blockquote = false;
        int indent = 0; // 0 to MaxIndent
        bool operator==(const LineFormat &) const = default;
    };

    // Replaces the document by the stored content; the empty text gives one empty line.
    // Content that is not JSON, not an array, an empty array, or holds anything but insert
    // operations is refused: the document is left as one empty line and the error says why.
    static Result<void> read(const QString &content, QTextDocument &document);
    // One empty line, nothing undoable.
    static void clear(QTextDocument &document);
    // Inserts an operation list at the cursor as one undo step, without the line end that
    // closes the list, so that a pasted run of text joins the line it lands in.
    static Result<void> insertAt(QTextCursor &cursor, const QByteArray &operations);
    // The document as its operation list: compact JSON, ending with a line end.
    static QByteArray write(const QTextDocument &document);
    // Every line's text and "\n"; U+FFFC for each embedded item.
    static QString plainText(const QTextDocument &document);

    // One line's share of both, read from its block alone, so that a writer can keep the
    // shares of lines no edit touched. Immutable once made, and free of the document, so
    // the shares of every line can be joined on another thread.
    struct LinePart {
        struct Run {
            bool embed = false;
            QString text;    // a text run's text
            QByteArray item; // an embedded item's insert object as JSON
            QByteArray key;  // the run's attributes as compact JSON
        };
        std::vector<Run> runs;
        QString plainText;
    };
    using LineParts = std::vector<std::shared_ptr<const LinePart>>;
    static std::shared_ptr<const LinePart> linePart(const QTextBlock &block);
    // Byte for byte what write and plainText give for the document the lines came from.
    static QByteArray write(const LineParts &lines);
    static QString plainText(const LineParts &lines);

    static LineFormat lineFormat(const QTextBlock &block);
    // Which neighbouring lists a line made a list item joins: the one above it, and (an
    // edit of a line in place) the one below as well. A note being read in sets its lines
    // before the text after them is in place, so it joins only upwards.
    enum class ListJoin { AboveAndBelow,
                          Above };
    // Sets the block's line attributes (lists joined with their neighbours) and restyles its
    // characters; the line's carried attributes stay.
    static void setLineFormat(QTextCursor &cursor, const LineFormat &format, ListJoin join = ListJoin::AboveAndBelow);
    // The look of a character format under a line format: sizes, fixed pitch, heading weight,
    // link underline. Call after changing a format's attributes.
    static void applyLook(QTextCharFormat &format, const LineFormat &line, const QFont &base);
    // applyLook on every run of the block.
    static void restyleBlock(const QTextBlock &block);

    // Size factors of "small", "large" and "huge" over the document's font; 0 for others.
    static double sizeFactor(const QString &size);
    // Whether the size is one of the sizes the toolbar offers.
    static bool isSize(const QString &size) { return sizeFactor(size) > 0; }
};

} // namespace tavrix
