#pragma once

#include <QString>

namespace tavrix {

// A text as one single-quoted POSIX shell word: nothing in it can end the word, expand
// or run ("'" is written '\''). Where the command takes options, put it after "--".
inline QString shellWord(const QString &text)
{
    QString word = text;
    word.replace(u'\'', QLatin1String("'\\''"));
    return u'\'' + word + u'\'';
}

} // namespace tavrix
