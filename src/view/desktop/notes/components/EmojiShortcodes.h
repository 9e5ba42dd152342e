#pragma once

#include <QString>

#include <cstddef>

class QTextDocument;

namespace tavrix::emoji_shortcodes {

// One row of the shortcode table: the name between the colons and the emoji as UTF-8.
struct EmojiShortcode {
    const char *name;
    const char *emoji;
};

// Every known name, sorted by name (EmojiShortcodeTable.cpp, generated).
extern const EmojiShortcode table[];
extern const std::size_t tableSize;

// The emoji of a shortcode name ("smile" without its colons); empty for an unknown name.
QString emojiFor(const QString &name);

// Replaces every known ":name:" of a rendered document by its emoji, except in code:
// fenced blocks and fixed-pitch text (code spans, indented blocks) keep it as typed.
// Unknown names stay as they are. Formatting around each replacement is kept.
void replaceShortcodes(QTextDocument &document);

} // namespace tavrix::emoji_shortcodes
