#include "NoteOperationWriter.h"

#include "core/model/OrderedJson.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <cmath>

namespace tavrix {

namespace note_writer {

constexpr QChar EmbedChar = NoteDocument::EmbedChar;
constexpr char16_t FrameStart = NoteDocument::FrameStart;
constexpr char16_t FrameEnd = NoteDocument::FrameEnd;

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

QJsonObject objectFromText(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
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
    if (const QString size = format.stringProperty(NoteDocument::SizeProperty); NoteDocument::isSize(size))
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
    explicit LineRecorder(NoteDocument::LinePart &part)
        : m_part(part)
    {
    }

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

} // namespace note_writer

QByteArray NoteOperationWriter::write(const QTextDocument &document)
{
    note_writer::OperationWriter writer;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        note_writer::writeLine(block, writer);
    return writer.finish();
}

QString NoteOperationWriter::plainText(const QTextDocument &document)
{
    QString out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        note_writer::appendLineText(block, out);
    return out;
}

std::shared_ptr<const NoteDocument::LinePart> NoteOperationWriter::linePart(const QTextBlock &block)
{
    auto part = std::make_shared<NoteDocument::LinePart>();
    note_writer::LineRecorder recorder(*part);
    note_writer::writeLine(block, recorder);
    note_writer::appendLineText(block, part->plainText);
    return part;
}

QByteArray NoteOperationWriter::write(const NoteDocument::LineParts &lines)
{
    note_writer::OperationWriter writer;
    for (const auto &line : lines) {
        for (const NoteDocument::LinePart::Run &run : line->runs) {
            if (run.embed)
                writer.embed(run.item, run.key);
            else
                writer.text(run.text, run.key);
        }
    }
    return writer.finish();
}

QString NoteOperationWriter::plainText(const NoteDocument::LineParts &lines)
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

} // namespace tavrix
