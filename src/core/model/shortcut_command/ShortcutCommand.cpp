#include "ShortcutCommand.h"
#include "platform/common/Clock.h"

#include <utility>

namespace tavrix {

ShortcutCommand::ShortcutCommand(QString description, QString command)
    : m_command(std::move(command))
    , m_description(std::move(description))
{
}

void ShortcutCommand::updateUsage()
{
    m_lastUsedAt = Clock::now();
    m_usageCount = m_usageCount.value_or(0) + 1;
}

} // namespace tavrix
