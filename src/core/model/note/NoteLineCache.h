#pragma once

#include "NoteDocument.h"

#include <QObject>

class QTextDocument;

namespace tavrix {

// Keeps each line's share of a document's stored form (NoteDocument::LinePart) on its
// block, so that writing the whole note out after an edit reads again only the lines the
// edit touched: every change the document reports drops the shares of the lines it spans
// and of the line after. A snapshot holds only immutable shares, so it can be written
// out on another thread while the document goes on changing.
class NoteLineCache : public QObject {
    Q_OBJECT
public:
    explicit NoteLineCache(QTextDocument *document);

    // Every line's share, in order; on the document's thread.
    NoteDocument::LineParts snapshot();
    // Reads the shares of lines that have none, from where the last call stopped, for about
    // this long; true when every line has its share. On the document's thread.
    bool readAheadFor(qint64 nanoseconds);
    // How many lines the last snapshot had to read again.
    int linesRead() const { return m_linesRead; }

private:
    void dropLines(int from, int charsAdded);

    QTextDocument *m_document;
    int m_linesRead = 0;
    int m_readAhead = 0; // the number of the line the next readAheadFor starts at
};

} // namespace tavrix
