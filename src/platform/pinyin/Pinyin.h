#pragma once

#include <QString>

#include <optional>

namespace tavrix {

// Chinese characters to their pinyin reading without tone marks, through ICU's
// "Han-Latin; Latin-ASCII" transliterator applied one character at a time. Readings are
// cached; UI thread only.
class Pinyin {
public:
    // Builds the transliterator on a pool thread. ICU compiles its rules for about a
    // tenth of a second, and the group list needs readings while the program starts:
    // begun first thing, that work runs beside the rest of start-up. A reading asked for
    // meanwhile waits for the build to end. Any thread.
    static void prepareInBackground();
    // The readings are about to be asked for: a build still running at idle priority (it
    // takes nothing from the window's first frame) goes on at normal priority. Any thread.
    static void needSoon();

    // True for a character of the Han script.
    static bool isHan(char32_t c);

    // The toneless, lower-case reading of one Han character ("北" -> "bei"), or nothing
    // when the character is not Han or ICU knows no reading for it.
    static std::optional<QString> reading(char32_t c);

    // The text with every Han character replaced by its reading, readings joined with no
    // separator, Han characters without a reading dropped, everything else kept as it is.
    static QString toPinyin(const QString &text);
};

} // namespace tavrix
