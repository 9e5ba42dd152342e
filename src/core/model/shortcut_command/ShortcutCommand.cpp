#include "ShortcutCommand.h"

#include <utility>

namespace tavrix {

ShortcutCommand::ShortcutCommand(QString description, QString command)
    : m_command(std::move(command)), m_description(std::move(description))
{
}

void ShortcutCommand::updateUsage()
{
    m_lastUsedAt = QDateTime::currentDateTime();
    m_usageCount = m_usageCount.value_or(0) + 1;
}

} // namespace tavrix
