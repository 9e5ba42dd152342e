/*
 * Replaces shortcodes in two passes. The first walks the document's blocks and their fragments and
 * only records where each known shortcode stands and which emoji it becomes; the second applies
 * the list in one edit. Keeping them apart means the document doesn't change under the iterators
 * that are reading it. Names are looked up by binary search in the shared table.
 */
#include "EmojiShortcodes.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstring>

namespace tavrix::emoji_shortcodes {

namespace {

struct Replacement {
    int position;
    int length;
    QString emoji;
};

bool isCodeBlock(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    return format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage);
}

// The shortcodes of one run of text, scanned as a Markdown parser would: at each colon a
// name is tried; an unknown one gives way to the next colon, which may open a known one.
void collectInRun(const QString &text, int runStart, QList<Replacement> &out)
{
    static const QRegularExpression shortcode(QStringLiteral(":([a-z0-9_+-]+):"));
    qsizetype at = text.indexOf(QLatin1Char(':'));
    while (at >= 0) {
        // The match must begin at this very colon, because at is recorded as its start; a match
        // found further on would be stored at the wrong position.
        const auto match = shortcode.match(text, at, QRegularExpression::NormalMatch,
                                           QRegularExpression::AnchorAtOffsetMatchOption);
        if (match.hasMatch()) {
            const QString emoji = emojiFor(match.captured(1));
            if (!emoji.isEmpty()) {
                // Positions count from the document's start: a run at 10 holding "a :smile:" gives
                // at 2 and length 7, so 12 to 19 is replaced.
                out.append({runStart + int(at), int(match.capturedLength()), emoji});
                at = text.indexOf(QLatin1Char(':'), match.capturedEnd());
                continue;
            }
        }
        at = text.indexOf(QLatin1Char(':'), at + 1);
    }
}

} // namespace

QString emojiFor(const QString &name)
{
    const QByteArray key = name.toUtf8();
    const EmojiShortcode *end = table + tableSize;
    // Needs the table in strcmp's byte order. The search yields the first name not below the key,
    // which may be a different name or the end, hence the check after it.
    const EmojiShortcode *found = std::lower_bound(
        table, end, key, [](const EmojiShortcode &row, const QByteArray &k) { return std::strcmp(row.name, k.constData()) < 0; });
    if (found == end || std::strcmp(found->name, key.constData()) != 0)
        return {};
    return QString::fromUtf8(found->emoji);
}

void replaceShortcodes(QTextDocument &document)
{
    QList<Replacement> replacements;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (isCodeBlock(block))
            continue;
        // A fragment has one character format throughout, so a shortcode whose formatting changes
        // midway is split between fragments and stays as typed.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().fontFixedPitch())
                continue;
            collectInRun(fragment.text(), fragment.position(), replacements);
        }
    }
    // From the end backwards, so the positions still to come stay valid.
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = replacements.crbegin(); it != replacements.crend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(it->emoji);
    }
    cursor.endEditBlock();
}

} // namespace tavrix::emoji_shortcodes
