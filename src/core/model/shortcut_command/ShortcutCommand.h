#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace tavrix {

// One row of the built-in command catalogue: a command text offered by the terminal's
// typing suggestions, its one-line description, and when and how often the user has
// inserted it since the program started. The use record lives in memory only; nothing
// stores it, so every start begins with no use on any row. Rows are owned by the
// catalogue table (defaultShortcutCommands), which hands out pointers so that a use
// recorded in one terminal view is seen in every other.
class ShortcutCommand {
public:
    ShortcutCommand(QString description, QString command);

    const QString &command() const { return m_command; }
    const QString &description() const { return m_description; }
    // Empty until the first insertion; readers order an empty time before any real one.
    const std::optional<QDateTime> &lastUsedAt() const { return m_lastUsedAt; }
    // Empty until the first insertion; readers count an empty value as 0.
    std::optional<qint64> usageCount() const { return m_usageCount; }

    // Records one insertion: the time becomes now (local time), the count goes up by one.
    void updateUsage();

private:
    QString m_command;
    QString m_description;
    std::optional<QDateTime> m_lastUsedAt;
    std::optional<qint64> m_usageCount;
};

} // namespace tavrix
