#include "NoteOperationReader.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace tavrix {

namespace note_reader {

const QString Insert = QStringLiteral("insert");
const QString Attributes = QStringLiteral("attributes");
constexpr QChar EmbedChar = NoteDocument::EmbedChar;
constexpr char16_t FrameStart = NoteDocument::FrameStart;
constexpr char16_t FrameEnd = NoteDocument::FrameEnd;

QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

bool isTrue(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

// A whole number from lo to hi, else 0.
int wholeIn(const QJsonValue &value, int lo, int hi)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    return (std::floor(d) == d && d >= lo && d <= hi) ? int(d) : 0;
}

// Builds lines at a cursor from checked operations, one operation (or a part of one) at a
// time.
class LineBuilder {
public:
    explicit LineBuilder(QTextCursor &cursor)
        : m_cursor(cursor)
        , m_base(cursor.document()->defaultFont())
    {
        // A line that the operations open takes the format of the line they were put into
        // until its own line end says otherwise.
        m_breakFormat = cursor.blockFormat();
        m_breakCharFormat = cursor.blockCharFormat();
    }

    void add(const QJsonObject &op, bool lastOperation, bool dropLastLineEnd)
    {
        begin(op, lastOperation, dropLastLineEnd);
        insertSome(nullptr, 0);
    }

    // Takes the next operation; insertSome puts it in.
    void begin(const QJsonObject &op, bool lastOperation, bool dropLastLineEnd)
    {
        const QJsonValue insert = op.value(Insert);
        m_attributes = op.value(Attributes).toObject();
        m_haveFormat = false;
        m_from = 0;
        m_embed = insert.isObject();
        m_item = m_embed ? insert.toObject() : QJsonObject();
        m_text = m_embed ? QString() : insert.toString();
        if (m_text.isEmpty())
            return;
        normaliseBreaks(m_text);
        if (lastOperation && dropLastLineEnd && m_text.endsWith(QLatin1Char('\n')))
            m_text.chop(1);
    }

    // Inserts the taken operation, a line at a time, until the clock (when there is one)
    // has passed the time given; true when all of it is in.
    bool insertSome(const QElapsedTimer *clock, qint64 untilNanoseconds)
    {
        if (m_embed) {
            m_embed = false;
            openLine();
            QTextCharFormat format = charFormat(m_attributes);
            format.setObjectType(NoteDocument::EmbedObjectType);
            format.setProperty(NoteDocument::EmbedProperty, compactText(m_item));
            m_cursor.insertText(QString(EmbedChar), format);
            m_from = m_text.size() + 1;
            return true;
        }
        const QString &text = m_text;
        while (m_from <= text.size()) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), m_from);
            const qsizetype stop = end < 0 ? text.size() : end;
            if (stop > m_from) {
                openLine();
                if (!m_haveFormat) {
                    m_format = charFormat(m_attributes);
                    m_haveFormat = true;
                }
                m_cursor.insertText(text.mid(m_from, stop - m_from), m_format);
            }
            if (end < 0) {
                m_from = text.size() + 1;
                break;
            }
            openLine();
            closeLine(m_attributes);
            m_from = end + 1;
            if (clock && clock->nsecsElapsed() >= untilNanoseconds)
                break;
        }
        return m_from > text.size();
    }

private:
    // Breaks QTextCursor would turn into blocks of its own are line ends here too.
    static void normaliseBreaks(QString &text)
    {
        if (!text.contains(QLatin1Char('\r')) && !text.contains(QChar::ParagraphSeparator)
            && !text.contains(QChar(FrameStart)) && !text.contains(QChar(FrameEnd)))
            return;
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        text.remove(QChar(FrameStart));
        text.remove(QChar(FrameEnd));
    }

    void openLine()
    {
        if (!m_pendingBreak)
            return;
        m_pendingBreak = false;
        m_cursor.insertBlock(m_breakFormat, m_breakCharFormat);
    }

    void closeLine(const QJsonObject &attributes)
    {
        NoteDocument::LineFormat line;
        QJsonObject carried;
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            const QString &name = it.key();
            const QJsonValue value = it.value();
            if (name == QLatin1String("header") && wholeIn(value, 1, 3)) {
                line.header = wholeIn(value, 1, 3);
            } else if (name == QLatin1String("list") && value.isString() && listKind(value.toString()) != NoteDocument::ListKind::None) {
                line.list = listKind(value.toString());
            } else if (name == QLatin1String("code-block") && isTrue(value)) {
                line.codeBlock = true;
            } else if (name == QLatin1String("blockquote") && isTrue(value)) {
                line.blockquote = true;
            } else if (name == QLatin1String("indent") && wholeIn(value, 1, NoteDocument::MaxIndent)) {
                line.indent = wholeIn(value, 1, NoteDocument::MaxIndent);
            } else {
                carried.insert(name, value);
            }
        }
        // Most lines carry nothing: their block is left alone, which keeps reading fast.
        QTextBlockFormat format = m_cursor.blockFormat();
        if (!carried.isEmpty()) {
            format.setProperty(NoteDocument::CarriedLineProperty, compactText(carried));
            m_cursor.setBlockFormat(format);
        } else if (format.hasProperty(NoteDocument::CarriedLineProperty)) {
            format.clearProperty(NoteDocument::CarriedLineProperty);
            m_cursor.setBlockFormat(format);
        }
        if (!(line == NoteDocument::LineFormat()) || NoteDocument::lineFormat(m_cursor.block()) != line)
            NoteDocument::setLineFormat(m_cursor, line, NoteDocument::ListJoin::Above);
        m_pendingBreak = true;
    }

    static NoteDocument::ListKind listKind(const QString &value)
    {
        if (value == QLatin1String("ordered"))
            return NoteDocument::ListKind::Ordered;
        if (value == QLatin1String("bullet"))
            return NoteDocument::ListKind::Bullet;
        if (value == QLatin1String("unchecked"))
            return NoteDocument::ListKind::Unchecked;
        if (value == QLatin1String("checked"))
            return NoteDocument::ListKind::Checked;
        return NoteDocument::ListKind::None;
    }

    QTextCharFormat charFormat(const QJsonObject &attributes) const
    {
        QTextCharFormat format;
        QJsonObject carried;
        for (auto it = attributes.begin(); it != attributes.end(); ++it) {
            const QString &name = it.key();
            const QJsonValue value = it.value();
            const QString text = value.toString();
            if (name == QLatin1String("bold") && isTrue(value)) {
                format.setFontWeight(QFont::Bold);
            } else if (name == QLatin1String("italic") && isTrue(value)) {
                format.setFontItalic(true);
            } else if (name == QLatin1String("underline") && isTrue(value)) {
                format.setFontUnderline(true);
            } else if (name == QLatin1String("strike") && isTrue(value)) {
                format.setFontStrikeOut(true);
            } else if (name == QLatin1String("code") && isTrue(value)) {
                format.setProperty(NoteDocument::InlineCodeProperty, true);
            } else if (name == QLatin1String("script") && (text == QLatin1String("sub") || text == QLatin1String("super"))) {
                format.setVerticalAlignment(text == QLatin1String("sub") ? QTextCharFormat::AlignSubScript
                                                                         : QTextCharFormat::AlignSuperScript);
            } else if (name == QLatin1String("size") && NoteDocument::isSize(text)) {
                format.setProperty(NoteDocument::SizeProperty, text);
            } else if (name == QLatin1String("color") && value.isString() && QColor(text).isValid()) {
                format.setForeground(QColor(text));
                format.setProperty(NoteDocument::ColorTextProperty, text);
            } else if (name == QLatin1String("background") && value.isString() && QColor(text).isValid()) {
                format.setBackground(QColor(text));
                format.setProperty(NoteDocument::BackgroundTextProperty, text);
            } else if (name == QLatin1String("link") && value.isString() && !text.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(text);
            } else {
                carried.insert(name, value);
            }
        }
        if (!carried.isEmpty())
            format.setProperty(NoteDocument::CarriedProperty, compactText(carried));
        NoteDocument::applyLook(format, {}, m_base);
        return format;
    }

    QTextCursor &m_cursor;
    QFont m_base;
    QTextBlockFormat m_breakFormat;
    QTextCharFormat m_breakCharFormat;
    bool m_pendingBreak = false;
    // The operation being inserted: its text (or item) and how far it is in.
    QJsonObject m_attributes;
    QJsonObject m_item;
    bool m_embed = false;
    QString m_text;
    qsizetype m_from = 0;
    QTextCharFormat m_format;
    bool m_haveFormat = false;
};

} // namespace note_reader

// Checks the whole list before anything is built, so a refused list changes nothing.
Result<QJsonArray> NoteOperationReader::parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return makeError(Error::Kind::Decode, QStringLiteral("The note is not JSON: %1").arg(error.errorString()));
    if (!parsed.isArray())
        return makeError(Error::Kind::Decode, QStringLiteral("The note is not a list of operations."));
    QJsonArray ops = parsed.array();
    if (ops.isEmpty())
        return makeError(Error::Kind::Decode, QStringLiteral("The note's list of operations is empty."));
    for (const QJsonValue &value : std::as_const(ops)) {
        if (!value.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation of the note is not an object."));
        const QJsonObject op = value.toObject();
        if (op.contains(QLatin1String("delete")) || op.contains(QLatin1String("retain")))
            return makeError(Error::Kind::Decode, QStringLiteral("The note holds an operation other than an insert."));
        const QJsonValue insert = op.value(note_reader::Insert);
        if (insert.isUndefined())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation of the note inserts nothing."));
        if (!insert.isString() && !insert.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation of the note inserts neither text nor an item."));
        if (op.contains(note_reader::Attributes) && !op.value(note_reader::Attributes).isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation's attributes are not an object."));
    }
    return ops;
}

void NoteOperationReader::build(QTextCursor &cursor, const QJsonArray &ops)
{
    note_reader::LineBuilder reader(cursor);
    const qsizetype count = ops.size();
    for (qsizetype i = 0; i < count; ++i)
        reader.add(ops.at(i).toObject(), i == count - 1, false);
}

NoteOperationReader::NoteOperationReader(QTextCursor cursor, QJsonArray operations, LastLineEnd lastLineEnd)
    : m_cursor(std::move(cursor))
    , m_operations(std::move(operations))
    , m_lastLineEnd(lastLineEnd)
{
}

NoteOperationReader::~NoteOperationReader() = default;

bool NoteOperationReader::insertFor(qint64 nanoseconds)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    const QElapsedTimer *timed = nanoseconds < 0 ? nullptr : &clock;
    if (!m_lines) {
        m_cursor.beginEditBlock();
        m_cursor.removeSelectedText();
        m_lines = std::make_unique<note_reader::LineBuilder>(m_cursor);
    } else {
        // Each part joins the undo step of the first.
        m_cursor.joinPreviousEditBlock();
    }
    const qsizetype count = m_operations.size();
    while (m_next < count) {
        if (!m_begun) {
            m_lines->begin(m_operations.at(m_next).toObject(), m_next == count - 1, m_lastLineEnd == LastLineEnd::Dropped);
            m_begun = true;
        }
        if (!m_lines->insertSome(timed, nanoseconds))
            break;
        m_begun = false;
        ++m_next;
        if (timed && clock.nsecsElapsed() >= nanoseconds)
            break;
    }
    if (m_next == count) {
        // The line the insertion ends in was set before the text after it came back: as a
        // list item it joins the lists on both sides now, as the note reads back. A kept
        // last line end leaves no text after it, as build leaves none.
        const QTextBlock tail = m_cursor.block();
        if (const NoteDocument::LineFormat line = NoteDocument::lineFormat(tail);
            m_lastLineEnd == LastLineEnd::Dropped && line.list != NoteDocument::ListKind::None) {
            QTextCursor at(tail);
            NoteDocument::setLineFormat(at, line);
        }
        m_finished = true;
    }
    m_cursor.endEditBlock();
    return m_finished;
}

} // namespace tavrix
