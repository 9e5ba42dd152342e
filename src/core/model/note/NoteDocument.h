#pragma once

#include "platform/common/Result.h"

#include <QByteArray>
#include <QFont>
#include <QJsonArray>
#include <QTextCursor>
#include <QString>
#include <QTextFormat>

#include <memory>
#include <vector>

class QTextBlock;
class QTextCharFormat;
class QTextDocument;

namespace tavrix {

namespace note_document {
class OperationReader;
}

// A rich-text note's stored form, a JSON list of insert operations, and the QTextDocument
// its editor works on, converted both ways. Character attributes live on the characters'
// formats, line attributes on their blocks. What the editor cannot show (attributes it does
// not know, values outside the ones it sets, embedded items) rides along in user
// properties with its JSON, so a note survives any number of opens and saves unchanged.
// The formats also carry the look (sizes, fixed pitch, the heading weight); the writer reads
// only the attributes, never the look.
class NoteDocument {
public:
    enum Property {
        InlineCodeProperty = QTextFormat::UserProperty + 0x540, // bool
        SizeProperty,           // "small", "large" or "huge"
        ColorTextProperty,      // "color" as stored, kept while the colour is unchanged
        BackgroundTextProperty, // "background" likewise
        CarriedProperty,        // a run's other attributes: compact JSON object text
        EmbedProperty,          // an embedded item's insert object: compact JSON text
        CodeBlockProperty,      // bool, on a block
        BlockquoteProperty,     // bool, on a block
        CarriedLineProperty,    // a line end's other attributes: compact JSON object text
    };
    // The object type of the U+FFFC that stands for an embedded item.
    static constexpr int EmbedObjectType = QTextFormat::UserObject + 0x54;
    static constexpr int MaxIndent = 5;

    enum class ListKind { None, Ordered, Bullet, Unchecked, Checked };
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
    // The check insertAt and read make of a list before they build anything; on any thread.
    static Result<QJsonArray> parseOperations(const QByteArray &operations);

    // A checked operation list inserted at a cursor a part at a time, so that a long one
    // never holds the thread for long: the parts together give what insertAt gives, and
    // one undo takes them all back, as long as nothing else edits the document before the
    // last part is in.
    class Insertion {
    public:
        Insertion(QTextCursor cursor, QJsonArray operations);
        ~Insertion();
        Insertion(const Insertion &) = delete;
        Insertion &operator=(const Insertion &) = delete;

        // Inserts lines until about this much time has passed (a negative time: all that
        // is left); true when all is in.
        bool insertFor(qint64 nanoseconds);
        bool done() const { return m_finished; }
        // After what is in so far.
        const QTextCursor &cursor() const { return m_cursor; }

    private:
        QTextCursor m_cursor;
        const QJsonArray m_operations;
        std::unique_ptr<note_document::OperationReader> m_reader;
        qsizetype m_next = 0;  // the operation being inserted
        bool m_begun = false;  // whether the reader has taken it
        bool m_finished = false;
    };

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
    enum class ListJoin { AboveAndBelow, Above };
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
};

} // namespace tavrix
