#include "NoteLineCache.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextDocument>

namespace tavrix {

namespace {

class LinePartData : public QTextBlockUserData {
public:
    explicit LinePartData(std::shared_ptr<const NoteDocument::LinePart> part)
        : part(std::move(part))
    {
    }
    const std::shared_ptr<const NoteDocument::LinePart> part;
};

} // namespace

NoteLineCache::NoteLineCache(QTextDocument *document)
    : QObject(document)
    , m_document(document)
{
    // A document reports where it changed only once it has a layout; an editor's has one,
    // a document of its own makes one here.
    document->documentLayout();
    connect(document, &QTextDocument::contentsChange, this,
            [this](int from, int, int charsAdded) { dropLines(from, charsAdded); });
}

void NoteLineCache::dropLines(int from, int charsAdded)
{
    QTextBlock block = m_document->findBlock(from);
    if (!block.isValid())
        block = m_document->lastBlock();
    // The line after is read again too: whether a line is the empty one Qt leaves after a
    // table depends on the line above it.
    QTextBlock last = m_document->findBlock(from + charsAdded);
    if (!last.isValid())
        last = m_document->lastBlock();
    if (last.next().isValid())
        last = last.next();
    for (; block.isValid(); block = block.next()) {
        block.setUserData(nullptr);
        if (block == last)
            break;
    }
}

bool NoteLineCache::readAheadFor(qint64 nanoseconds)
{
    QElapsedTimer clock;
    clock.start();
    // Edits meanwhile shift the lines; one that is passed over is read by the next snapshot.
    for (QTextBlock block = m_document->findBlockByNumber(m_readAhead); block.isValid(); block = block.next()) {
        if (!dynamic_cast<const LinePartData *>(block.userData()))
            block.setUserData(new LinePartData(NoteDocument::linePart(block)));
        if (clock.nsecsElapsed() >= nanoseconds && block.next().isValid()) {
            m_readAhead = block.blockNumber() + 1;
            return false;
        }
    }
    m_readAhead = 0;
    return true;
}

NoteDocument::LineParts NoteLineCache::snapshot()
{
    NoteDocument::LineParts parts;
    parts.reserve(size_t(m_document->blockCount()));
    m_linesRead = 0;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (const auto *data = dynamic_cast<const LinePartData *>(block.userData())) {
            parts.push_back(data->part);
            continue;
        }
        auto part = NoteDocument::linePart(block);
        block.setUserData(new LinePartData(part));
        parts.push_back(std::move(part));
        ++m_linesRead;
    }
    return parts;
}

} // namespace tavrix
