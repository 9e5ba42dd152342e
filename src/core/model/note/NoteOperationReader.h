#pragma once

#include "NoteDocument.h"

#include <QJsonArray>
#include <QTextCursor>

#include <memory>

namespace tavrix {

namespace note_reader {
class LineBuilder;
}

// Reads a rich-text note's operation list into a QTextDocument: checks the whole list
// first, so that a refused list changes nothing, then builds its lines at a cursor, whole
// or a part at a time. Built a part at a time, a long list never holds the thread for
// long: the parts together give what a whole insertion gives, and one undo takes them all
// back, as long as nothing else edits the document before the last part is in.
class NoteOperationReader {
public:
    // Content that is not JSON, not an array, an empty array, or holds anything but insert
    // operations is refused, with the reason. On any thread.
    static Result<QJsonArray> parse(const QByteArray &json);
    // Builds a checked list at the cursor, its last line end included, in no undo step of
    // its own.
    static void build(QTextCursor &cursor, const QJsonArray &operations);

    // Whether the line end that closes the list goes in: a paste drops it, so that a pasted
    // run of text joins the line it lands in; a note read into an empty document keeps it,
    // as build does, since it carries the last line's attributes.
    enum class LastLineEnd { Dropped,
                             Kept };
    // An insertion of a checked list at the cursor, replacing its selection.
    NoteOperationReader(QTextCursor cursor, QJsonArray operations, LastLineEnd lastLineEnd = LastLineEnd::Dropped);
    ~NoteOperationReader();
    NoteOperationReader(const NoteOperationReader &) = delete;
    NoteOperationReader &operator=(const NoteOperationReader &) = delete;

    // Inserts lines until about this much time has passed (a negative time: all that is
    // left); true when all is in.
    bool insertFor(qint64 nanoseconds);
    bool done() const { return m_finished; }
    // After what is in so far.
    const QTextCursor &cursor() const { return m_cursor; }
    // Gives up the list once all is in, so that a caller can free a long one elsewhere.
    QJsonArray takeOperations() { return std::move(m_operations); }

private:
    QTextCursor m_cursor;
    QJsonArray m_operations;
    const LastLineEnd m_lastLineEnd;
    std::unique_ptr<note_reader::LineBuilder> m_lines;
    qsizetype m_next = 0; // the operation being inserted
    bool m_begun = false; // whether the builder has taken it
    bool m_finished = false;
};

} // namespace tavrix
