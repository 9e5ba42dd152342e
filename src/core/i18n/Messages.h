#pragma once

#include <QHash>
#include <QString>

namespace tavrix {

// The translation table. Keys are the Chinese texts themselves: "zh_CN" maps each key to
// itself, "en_US" to its English text. A text is looked up under the current locale,
// then the fallback locale, and shown unchanged when no table has it.
class Messages {
public:
    static inline const QString ZhCn = QStringLiteral("zh_CN");
    static inline const QString EnUs = QStringLiteral("en_US");

    static const QHash<QString, QHash<QString, QString>> &keys();

    static const QString &currentLocale();
    static void setCurrentLocale(const QString &locale);
    static const QString &fallbackLocale();

    static QString translate(const QString &key);
};

// Shorthand used by every view: the text in the current locale.
inline QString tr_(const QString &key) { return Messages::translate(key); }

} // namespace tavrix
