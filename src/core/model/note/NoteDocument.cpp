#include "NoteDocument.h"

#include "core/model/OrderedJson.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavrix {

namespace note_document {

const QString Insert = QStringLiteral("insert");
const QString Attributes = QStringLiteral("attributes");
constexpr QChar EmbedChar = QChar::ObjectReplacementCharacter;
// Frame marks a table or frame leaves in a block's text; they are not the note's text.
constexpr char16_t FrameStart = 0xFDD0;
constexpr char16_t FrameEnd = 0xFDD1;

OrderedJson fromQJson(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return OrderedJson(value.toBool());
    case QJsonValue::Double: {
        // Whole numbers come back as written ("1", not "1.0").
        const double d = value.toDouble();
        if (std::abs(d) < 9007199254740992.0 && std::floor(d) == d)
            return OrderedJson(qint64(d));
        return OrderedJson(d);
    }
    case QJsonValue::String: return OrderedJson(value.toString());
    case QJsonValue::Array: {
        OrderedJson::Items items;
        const QJsonArray array = value.toArray();
        items.reserve(size_t(array.size()));
        for (const QJsonValue &item : array)
            items.push_back(fromQJson(item));
        return OrderedJson::array(std::move(items));
    }
    case QJsonValue::Object: {
        OrderedJson::Members members;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            members.emplace_back(it.key(), fromQJson(it.value()));
        return OrderedJson::object(std::move(members));
    }
    default: return OrderedJson();
    }
}

QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QJsonObject objectFromText(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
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

bool isSize(const QString &size)
{
    return NoteDocument::sizeFactor(size) > 0;
}

double headingFactor(int level)
{
    static constexpr std::array<double, 3> factors{1.9, 1.5, 1.25};
    return level >= 1 && level <= 3 ? factors[size_t(level - 1)] : 0;
}

QString colorText(const QTextCharFormat &format, int textProperty, const QColor &color)
{
    const QString stored = format.stringProperty(textProperty);
    if (!stored.isEmpty() && QColor(stored) == color)
        return stored;
    return color.name(QColor::HexArgb).toUpper();
}

// The character attributes of a run, in the order of the toolbar's table, then the
// carried ones as they were stored.
OrderedJson::Members charAttributes(const QTextCharFormat &format)
{
    OrderedJson::Members out;
    if (format.fontWeight() >= QFont::Bold)
        out.emplace_back(QStringLiteral("bold"), true);
    if (format.fontItalic())
        out.emplace_back(QStringLiteral("italic"), true);
    if (format.fontUnderline())
        out.emplace_back(QStringLiteral("underline"), true);
    if (format.fontStrikeOut())
        out.emplace_back(QStringLiteral("strike"), true);
    if (format.boolProperty(NoteDocument::InlineCodeProperty))
        out.emplace_back(QStringLiteral("code"), true);
    if (format.verticalAlignment() == QTextCharFormat::AlignSubScript)
        out.emplace_back(QStringLiteral("script"), QStringLiteral("sub"));
    else if (format.verticalAlignment() == QTextCharFormat::AlignSuperScript)
        out.emplace_back(QStringLiteral("script"), QStringLiteral("super"));
    if (const QString size = format.stringProperty(NoteDocument::SizeProperty); isSize(size))
        out.emplace_back(QStringLiteral("size"), size);
    if (format.hasProperty(QTextFormat::ForegroundBrush) && format.foreground().style() != Qt::NoBrush)
        out.emplace_back(QStringLiteral("color"),
                         colorText(format, NoteDocument::ColorTextProperty, format.foreground().color()));
    if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
        out.emplace_back(QStringLiteral("background"),
                         colorText(format, NoteDocument::BackgroundTextProperty, format.background().color()));
    if (format.isAnchor() && !format.anchorHref().isEmpty())
        out.emplace_back(QStringLiteral("link"), format.anchorHref());
    if (format.hasProperty(NoteDocument::CarriedProperty)) {
        const QJsonObject carried = objectFromText(format.stringProperty(NoteDocument::CarriedProperty));
        for (auto it = carried.begin(); it != carried.end(); ++it) {
            // A name the format now sets itself (the toolbar set it over a stored odd value)
            // is written once, as set.
            bool taken = false;
            for (const auto &member : out)
                taken = taken || member.first == it.key();
            if (!taken)
                out.emplace_back(it.key(), fromQJson(it.value()));
        }
    }
    return out;
}

OrderedJson::Members lineAttributes(const QTextBlock &block)
{
    OrderedJson::Members out;
    const NoteDocument::LineFormat line = NoteDocument::lineFormat(block);
    if (line.header)
        out.emplace_back(QStringLiteral("header"), line.header);
    switch (line.list) {
    case NoteDocument::ListKind::Ordered: out.emplace_back(QStringLiteral("list"), QStringLiteral("ordered")); break;
    case NoteDocument::ListKind::Bullet: out.emplace_back(QStringLiteral("list"), QStringLiteral("bullet")); break;
    case NoteDocument::ListKind::Unchecked: out.emplace_back(QStringLiteral("list"), QStringLiteral("unchecked")); break;
    case NoteDocument::ListKind::Checked: out.emplace_back(QStringLiteral("list"), QStringLiteral("checked")); break;
    case NoteDocument::ListKind::None: break;
    }
    if (line.codeBlock)
        out.emplace_back(QStringLiteral("code-block"), true);
    if (line.blockquote)
        out.emplace_back(QStringLiteral("blockquote"), true);
    if (line.indent)
        out.emplace_back(QStringLiteral("indent"), line.indent);
    const QTextBlockFormat format = block.blockFormat();
    if (format.hasProperty(NoteDocument::CarriedLineProperty)) {
        const QJsonObject carried = objectFromText(format.stringProperty(NoteDocument::CarriedLineProperty));
        for (auto it = carried.begin(); it != carried.end(); ++it) {
            bool taken = false;
            for (const auto &member : out)
                taken = taken || member.first == it.key();
            if (!taken)
                out.emplace_back(it.key(), fromQJson(it.value()));
        }
    }
    return out;
}

// Qt closes every table with an empty paragraph of its own; a pasted table leaves one
// behind, and it is no line of the note.
bool isAfterTable(const QTextBlock &block)
{
    const QTextBlock previous = block.previous();
    return previous.isValid() && QTextCursor(previous).currentTable() && !QTextCursor(block).currentTable();
}

// Text runs whose attributes give the same JSON merge into one operation.
QByteArray attributeKey(const OrderedJson::Members &attributes)
{
    return OrderedJson::object(attributes).toJsonText();
}

// Collects operations, merging neighbouring text runs whose attributes are equal, and
// writes each as compact JSON as it closes: the attributes' key is their JSON already.
class OperationWriter {
public:
    void text(const QString &text, const OrderedJson::Members &attributes)
    {
        if (!text.isEmpty())
            this->text(text, attributeKey(attributes));
    }

    // The same with the attributes' key made before.
    void text(const QString &text, const QByteArray &key)
    {
        if (text.isEmpty())
            return;
        if (m_open && key == m_key) {
            m_text += text;
            return;
        }
        flush();
        m_open = true;
        m_text = text;
        m_key = key;
    }

    void embed(const OrderedJson &item, const OrderedJson::Members &attributes)
    {
        embed(item.toJsonText(), attributeKey(attributes));
    }

    // The same with the item's JSON and the attributes' key made before.
    void embed(const QByteArray &item, const QByteArray &key)
    {
        flush();
        push(item, key);
    }

    QByteArray finish()
    {
        flush();
        m_out.append(']');
        return std::move(m_out);
    }

private:
    void flush()
    {
        if (!m_open)
            return;
        m_open = false;
        push(OrderedJson(std::move(m_text)).toJsonText(), m_key);
        m_text.clear();
    }

    void push(const QByteArray &insert, const QByteArray &key)
    {
        m_out.append(m_out.size() > 1 ? ",{\"insert\":" : "{\"insert\":");
        m_out.append(insert);
        if (key != EmptyKey) {
            m_out.append(",\"attributes\":");
            m_out.append(key);
        }
        m_out.append('}');
    }

    static inline const QByteArray EmptyKey = QByteArrayLiteral("{}");
    QByteArray m_out = QByteArrayLiteral("[");
    bool m_open = false;
    QString m_text;
    QByteArray m_key;
};

// Builds lines at a cursor from validated operations.
class OperationReader {
public:
    OperationReader(QTextCursor &cursor) : m_cursor(cursor), m_base(cursor.document()->defaultFont())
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
            } else if (name == QLatin1String("size") && isSize(text)) {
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

} // namespace note_document

// Checks the whole list before anything is built, so a refused list changes nothing.
Result<QJsonArray> NoteDocument::parseOperations(const QByteArray &json)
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
        const QJsonValue insert = op.value(note_document::Insert);
        if (insert.isUndefined())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation of the note inserts nothing."));
        if (!insert.isString() && !insert.isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation of the note inserts neither text nor an item."));
        if (op.contains(note_document::Attributes) && !op.value(note_document::Attributes).isObject())
            return makeError(Error::Kind::Decode, QStringLiteral("An operation's attributes are not an object."));
    }
    return ops;
}

namespace note_document {

void build(QTextCursor &cursor, const QJsonArray &ops, bool dropLastLineEnd)
{
    OperationReader reader(cursor);
    const qsizetype count = ops.size();
    for (qsizetype i = 0; i < count; ++i)
        reader.add(ops.at(i).toObject(), i == count - 1, dropLastLineEnd);
}

// Hands a line's runs to the sink as the operation writer takes them: its text and
// embedded items, then its line end.
template<typename Sink>
void writeLine(const QTextBlock &block, Sink &sink)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        const QString text = fragment.text();
        OrderedJson::Members attributes = charAttributes(format);
        qsizetype from = 0;
        for (qsizetype i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            const QChar c = end ? QChar() : text.at(i);
            if (!end && c != EmbedChar && c.unicode() != FrameStart && c.unicode() != FrameEnd)
                continue;
            if (i > from)
                sink.text(text.mid(from, i - from), attributes);
            from = i + 1;
            // A U+FFFC that holds no item of ours (an image pasted some other way) is
            // nothing the list can hold.
            if (c == EmbedChar && format.hasProperty(NoteDocument::EmbedProperty))
                sink.embed(fromQJson(objectFromText(format.stringProperty(NoteDocument::EmbedProperty))), attributes);
        }
    }
    if (block.length() == 1 && isAfterTable(block))
        return;
    sink.text(QStringLiteral("\n"), lineAttributes(block));
}

void appendLineText(const QTextBlock &block, QString &out)
{
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const bool embeds = fragment.charFormat().hasProperty(NoteDocument::EmbedProperty);
        const QString text = fragment.text();
        for (const QChar c : text) {
            if (c.unicode() == FrameStart || c.unicode() == FrameEnd || (c == EmbedChar && !embeds))
                continue;
            out += c;
        }
    }
    if (block.length() == 1 && isAfterTable(block))
        return;
    out += QLatin1Char('\n');
}

// Keeps a line's runs as they came, in JSON as far as they can be before the neighbouring
// lines are known, to be handed to a writer later.
class LineRecorder {
public:
    explicit LineRecorder(NoteDocument::LinePart &part) : m_part(part) {}

    void text(const QString &text, const OrderedJson::Members &attributes)
    {
        if (text.isEmpty())
            return;
        m_part.runs.push_back({false, text, {}, attributeKey(attributes)});
    }

    void embed(const OrderedJson &item, const OrderedJson::Members &attributes)
    {
        m_part.runs.push_back({true, {}, item.toJsonText(), attributeKey(attributes)});
    }

private:
    NoteDocument::LinePart &m_part;
};

} // namespace note_document

double NoteDocument::sizeFactor(const QString &size)
{
    if (size == QLatin1String("small"))
        return 0.75;
    if (size == QLatin1String("large"))
        return 1.5;
    if (size == QLatin1String("huge"))
        return 2.5;
    return 0;
}

void NoteDocument::clear(QTextDocument &document)
{
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    document.clear();
    document.setUndoRedoEnabled(undo);
}

Result<void> NoteDocument::read(const QString &content, QTextDocument &document)
{
    clear(document);
    if (content.isEmpty())
        return {};
    auto ops = parseOperations(content.toUtf8());
    if (!ops)
        return ops.error();
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    note_document::build(cursor, ops.value(), false);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
    document.setModified(false);
    return {};
}

Result<void> NoteDocument::insertAt(QTextCursor &cursor, const QByteArray &operations)
{
    auto ops = parseOperations(operations);
    if (!ops)
        return ops.error();
    Insertion insertion(cursor, std::move(ops.value()));
    insertion.insertFor(-1);
    cursor = insertion.cursor();
    return {};
}

NoteDocument::Insertion::Insertion(QTextCursor cursor, QJsonArray operations)
    : m_cursor(std::move(cursor)), m_operations(std::move(operations))
{
}

NoteDocument::Insertion::~Insertion() = default;

bool NoteDocument::Insertion::insertFor(qint64 nanoseconds)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    const QElapsedTimer *timed = nanoseconds < 0 ? nullptr : &clock;
    if (!m_reader) {
        m_cursor.beginEditBlock();
        m_cursor.removeSelectedText();
        m_reader = std::make_unique<note_document::OperationReader>(m_cursor);
    } else {
        // Each part joins the undo step of the first.
        m_cursor.joinPreviousEditBlock();
    }
    const qsizetype count = m_operations.size();
    while (m_next < count) {
        if (!m_begun) {
            m_reader->begin(m_operations.at(m_next).toObject(), m_next == count - 1, true);
            m_begun = true;
        }
        if (!m_reader->insertSome(timed, nanoseconds))
            break;
        m_begun = false;
        ++m_next;
        if (timed && clock.nsecsElapsed() >= nanoseconds)
            break;
    }
    if (m_next == count) {
        // The line the insertion ends in was set before the text after it came back: as a
        // list item it joins the lists on both sides now, as the note reads back.
        const QTextBlock tail = m_cursor.block();
        if (const LineFormat line = lineFormat(tail); line.list != ListKind::None) {
            QTextCursor at(tail);
            setLineFormat(at, line);
        }
        m_finished = true;
    }
    m_cursor.endEditBlock();
    return m_finished;
}

QByteArray NoteDocument::write(const QTextDocument &document)
{
    note_document::OperationWriter writer;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        note_document::writeLine(block, writer);
    return writer.finish();
}

QString NoteDocument::plainText(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        note_document::appendLineText(block, out);
    return out;
}

std::shared_ptr<const NoteDocument::LinePart> NoteDocument::linePart(const QTextBlock &block)
{
    auto part = std::make_shared<LinePart>();
    note_document::LineRecorder recorder(*part);
    note_document::writeLine(block, recorder);
    note_document::appendLineText(block, part->plainText);
    return part;
}

QByteArray NoteDocument::write(const LineParts &lines)
{
    note_document::OperationWriter writer;
    for (const auto &line : lines) {
        for (const LinePart::Run &run : line->runs) {
            if (run.embed)
                writer.embed(run.item, run.key);
            else
                writer.text(run.text, run.key);
        }
    }
    return writer.finish();
}

QString NoteDocument::plainText(const LineParts &lines)
{
    qsizetype size = 0;
    for (const auto &line : lines)
        size += line->plainText.size();
    QString out;
    out.reserve(size);
    for (const auto &line : lines)
        out += line->plainText;
    return out;
}

NoteDocument::LineFormat NoteDocument::lineFormat(const QTextBlock &block)
{
    LineFormat line;
    const QTextBlockFormat format = block.blockFormat();
    const int level = format.headingLevel();
    line.header = level >= 1 && level <= 3 ? level : 0;
    line.codeBlock = format.boolProperty(CodeBlockProperty);
    line.blockquote = format.boolProperty(BlockquoteProperty);
    int indent = format.indent();
    if (const QTextList *list = block.textList()) {
        indent = list->format().indent() - 1;
        if (format.marker() == QTextBlockFormat::MarkerType::Checked)
            line.list = ListKind::Checked;
        else if (format.marker() == QTextBlockFormat::MarkerType::Unchecked)
            line.list = ListKind::Unchecked;
        else {
            switch (list->format().style()) {
            case QTextListFormat::ListDecimal:
            case QTextListFormat::ListLowerAlpha:
            case QTextListFormat::ListUpperAlpha:
            case QTextListFormat::ListLowerRoman:
            case QTextListFormat::ListUpperRoman: line.list = ListKind::Ordered; break;
            default: line.list = ListKind::Bullet; break;
            }
        }
    }
    line.indent = std::clamp(indent, 0, MaxIndent);
    return line;
}

void NoteDocument::setLineFormat(QTextCursor &cursor, const LineFormat &line, ListJoin joining)
{
    QTextBlock block = cursor.block();
    QTextBlockFormat format = block.blockFormat();
    // Leave any list first; the block joins the right one below.
    if (QTextList *list = block.textList())
        list->remove(block);
    format = cursor.blockFormat();
    format.clearProperty(QTextFormat::ObjectIndex);
    format.setHeadingLevel(line.header);
    if (line.header == 0)
        format.clearProperty(QTextFormat::HeadingLevel);
    format.clearProperty(QTextFormat::BlockMarker);
    const QColor tint(128, 128, 128, 36);
    if (line.codeBlock) {
        format.setProperty(CodeBlockProperty, true);
        format.setBackground(tint);
    } else {
        format.clearProperty(CodeBlockProperty);
    }
    if (line.blockquote) {
        format.setProperty(BlockquoteProperty, true);
        format.setLeftMargin(14);
        if (!line.codeBlock)
            format.setBackground(QColor(64, 128, 255, 28));
    } else {
        format.clearProperty(BlockquoteProperty);
        format.clearProperty(QTextFormat::BlockLeftMargin);
    }
    if (!line.codeBlock && !line.blockquote)
        format.clearProperty(QTextFormat::BackgroundBrush);
    const bool listed = line.list != ListKind::None;
    format.setIndent(listed ? 0 : line.indent);
    if (line.list == ListKind::Checked)
        format.setMarker(QTextBlockFormat::MarkerType::Checked);
    else if (line.list == ListKind::Unchecked)
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    cursor.setBlockFormat(format);

    if (listed) {
        const bool ordered = line.list == ListKind::Ordered;
        const bool check = line.list == ListKind::Checked || line.list == ListKind::Unchecked;
        // The list of the nearest line above (or below) at the same level, passing over
        // deeper levels, so numbering goes on after a nested part; none if a line of
        // another kind or level, or one that is no list, comes first.
        const auto neighbour = [&](bool up) -> QTextList * {
            for (QTextBlock next = up ? block.previous() : block.next(); next.isValid();
                 next = up ? next.previous() : next.next()) {
                QTextList *list = next.textList();
                if (!list)
                    return nullptr;
                const LineFormat nextLine = lineFormat(next);
                if (nextLine.indent > line.indent)
                    continue;
                const bool nextCheck = nextLine.list == ListKind::Checked || nextLine.list == ListKind::Unchecked;
                if (nextLine.indent == line.indent && nextCheck == check
                    && (check || (nextLine.list == ListKind::Ordered) == ordered))
                    return list;
                return nullptr;
            }
            return nullptr;
        };
        QTextList *join = neighbour(true);
        QTextList *below = joining == ListJoin::AboveAndBelow ? neighbour(false) : nullptr;
        if (join) {
            join->add(cursor.block());
        } else {
            QTextListFormat listFormat;
            listFormat.setStyle(ordered ? QTextListFormat::ListDecimal
                                        : (line.indent % 2 ? QTextListFormat::ListCircle : QTextListFormat::ListDisc));
            listFormat.setIndent(line.indent + 1);
            cursor.createList(listFormat);
        }
        // The list below becomes part of this one, as the stored lines read back: a run
        // of numbered lines is one list, however it was made.
        QTextList *ours = cursor.block().textList();
        if (below && ours && below != ours) {
            // Qt deletes a list when its last line leaves it: its lines are taken first.
            QList<QTextBlock> items;
            for (int i = 0; i < below->count(); ++i)
                items.append(below->item(i));
            for (const QTextBlock &item : items)
                ours->add(item);
        }
    }
    restyleBlock(cursor.block());
}

void NoteDocument::applyLook(QTextCharFormat &format, const LineFormat &line, const QFont &base)
{
    const double basePoints = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
    double factor = sizeFactor(format.stringProperty(SizeProperty));
    if (factor <= 0)
        factor = note_document::headingFactor(line.header);
    if (factor > 0)
        format.setFontPointSize(basePoints * factor);
    else
        format.clearProperty(QTextFormat::FontPointSize);

    if (format.boolProperty(InlineCodeProperty) || line.codeBlock) {
        format.setFontFamilies(QStringList{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
        format.setFontFixedPitch(true);
        format.setFontStyleHint(QFont::TypeWriter);
    } else {
        format.clearProperty(QTextFormat::FontFamilies);
        format.clearProperty(QTextFormat::FontFixedPitch);
        format.clearProperty(QTextFormat::FontStyleHint);
    }

    // Headings are drawn a little heavier than text without being bold.
    if (format.fontWeight() < QFont::Bold) {
        if (line.header)
            format.setFontWeight(QFont::DemiBold);
        else
            format.clearProperty(QTextFormat::FontWeight);
    }

    const bool link = format.isAnchor() && !format.anchorHref().isEmpty();
    const bool single = format.fontUnderline();
    if (link && !single) {
        format.setUnderlineStyle(QTextCharFormat::DashUnderline);
        format.setUnderlineColor(QColor(0x2F, 0x80, 0xED));
    } else if (!link && format.underlineStyle() == QTextCharFormat::DashUnderline) {
        format.clearProperty(QTextFormat::TextUnderlineStyle);
        format.clearProperty(QTextFormat::TextUnderlineColor);
    }
}

void NoteDocument::restyleBlock(const QTextBlock &block)
{
    const LineFormat line = lineFormat(block);
    const QFont base = block.document()->defaultFont();
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Change> changes;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        QTextCharFormat format = fragment.charFormat();
        applyLook(format, line, base);
        if (format != fragment.charFormat())
            changes.push_back({fragment.position(), fragment.length(), format});
    }
    QTextCharFormat blockChar = block.charFormat();
    applyLook(blockChar, line, base);
    QTextCursor cursor(block);
    for (const Change &change : changes) {
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    if (blockChar != block.charFormat()) {
        cursor.setPosition(block.position());
        cursor.setBlockCharFormat(blockChar);
    }
}

} // namespace tavrix
