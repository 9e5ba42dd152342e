#include "CommandServiceLogic.h"

#include "core/logic/DeferredLoads.h"
#include "core/logic/SyncRequests.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

CommandServiceLogic::CommandServiceLogic()
    : state(ServiceContainer::instance().put(std::make_shared<CommandState>()))
    , viewState(ServiceContainer::instance().put(std::make_shared<CommandViewState>()))
{
}

void CommandServiceLogic::onInit()
{
    loadBoxWhenAllowed<CommandServiceLogic>("Loading the command snippets");
}

QCoro::Task<Result<void>> CommandServiceLogic::initBox()
{
    const auto commands = co_await m_commandBox.open();
    if (!commands)
        co_return commands.error();
    const auto folders = co_await m_commandGroupBox.open();
    if (!folders)
        co_return folders.error();
    state->fetchCommandGroups(m_commandGroupBox.values());
    co_return co_await fetchCommandByGroupId(viewState->currentGroupId.value());
}

QCoro::Task<Result<void>> CommandServiceLogic::fetchCommandByGroupId(QString groupId)
{
    const auto box = co_await m_commandBox.open();
    if (!box)
        co_return box.error();
    state->commands.set(listCommandByGroupId(groupId));
    co_return {};
}

QList<std::shared_ptr<CommandModel>> CommandServiceLogic::listCommandByGroupId(const QString &groupId) const
{
    QList<std::shared_ptr<CommandModel>> found;
    for (const auto &command : m_commandBox.values()) {
        if (command->groupId == groupId)
            found.append(command);
    }
    return found;
}

std::shared_ptr<CommandModel> CommandServiceLogic::getCommandById(const QString &id) const
{
    return findById(state->commands.value(), id, &CommandModel::id);
}

QCoro::Task<Result<void>> CommandServiceLogic::writeCommand(std::shared_ptr<CommandModel> command,
                                                            std::optional<qint64> version)
{
    const QString key = command ? command->id : QString();
    const Result<void> written = co_await m_commandBox.put(key, std::move(command), version);
    if (!written)
        co_return written;
    state->commands.set(m_commandBox.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> CommandServiceLogic::addCommand(std::shared_ptr<CommandModel> command)
{
    co_return co_await writeCommand(std::move(command), std::nullopt);
}

QCoro::Task<Result<void>> CommandServiceLogic::updateCommand(std::shared_ptr<CommandModel> command)
{
    std::optional<qint64> version;
    if (command) {
        if (const auto listed = getCommandById(command->id))
            version = listed->version + 1;
    }
    co_return co_await writeCommand(std::move(command), version);
}

QCoro::Task<Result<void>> CommandServiceLogic::deleteCommand(QString id)
{
    const Result<void> removed = co_await m_commandBox.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->commands.set(m_commandBox.values());
    co_return {};
}

QCoro::Task<Result<void>> CommandServiceLogic::writeFolder(std::shared_ptr<CommandGroupModel> folder,
                                                           std::optional<qint64> version)
{
    const QString key = folder ? folder->id : QString();
    const Result<void> written = co_await m_commandGroupBox.put(key, std::move(folder), version);
    if (!written)
        co_return written;
    state->fetchCommandGroups(m_commandGroupBox.values());
    requestAutoSync();
    co_return {};
}

QCoro::Task<Result<void>> CommandServiceLogic::addCommandGroup(std::shared_ptr<CommandGroupModel> folder)
{
    co_return co_await writeFolder(std::move(folder), std::nullopt);
}

QCoro::Task<Result<void>> CommandServiceLogic::updateCommandGroup(std::shared_ptr<CommandGroupModel> folder)
{
    const std::optional<qint64> version = folder ? std::optional<qint64>(folder->version + 1) : std::nullopt;
    co_return co_await writeFolder(std::move(folder), version);
}

QCoro::Task<Result<void>> CommandServiceLogic::deleteCommandGroup(QString id)
{
    const Result<void> removed = co_await m_commandGroupBox.remove(std::move(id));
    if (!removed)
        co_return removed;
    state->fetchCommandGroups(m_commandGroupBox.values());
    co_return {};
}

std::shared_ptr<CommandGroupModel> CommandServiceLogic::getCommandGroupById(const QString &id) const
{
    return findById(state->commandGroups.value(), id, &CommandGroupModel::id);
}

} // namespace tavrix
