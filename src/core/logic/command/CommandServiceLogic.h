#pragma once

#include "CommandViewState.h"
#include "core/logic/LogicBox.h"
#include "core/model/command/CommandGroupModel.h"
#include "core/model/command/CommandModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class CommandState {
public:
    // The snippets of the folder last fetched, or every snippet after a change; key order.
    ObservableList<std::shared_ptr<CommandModel>> commands;
    // Every stored folder in key order.
    ObservableList<std::shared_ptr<CommandGroupModel>> commandGroups;

    void fetchCommandGroups(const QList<std::shared_ptr<CommandGroupModel>> &stored) { commandGroups.set(stored); }
};

// Reads and writes the command snippets (box "commands") and their one-level folders
// (box "commandGroups"); snippets outside any folder carry the root id "0".
class CommandServiceLogic {
public:
    CommandServiceLogic();

    void onInit();
    // Opens both boxes, loads the folders and the snippets of the root.
    QCoro::Task<Result<void>> initBox();

    // commands := the stored snippets of that folder (exact id), in key order.
    QCoro::Task<Result<void>> fetchCommandByGroupId(QString groupId);
    // The stored snippets of that folder; commands is not touched.
    QList<std::shared_ptr<CommandModel>> listCommandByGroupId(const QString &groupId) const;
    // Only the snippets now in commands are seen.
    std::shared_ptr<CommandModel> getCommandById(const QString &id) const;

    // Adds and updates ask for an automatic upload and leave every snippet in commands.
    // updateCommand raises a listed snippet's version to the listed one plus one.
    QCoro::Task<Result<void>> addCommand(std::shared_ptr<CommandModel> command);
    QCoro::Task<Result<void>> updateCommand(std::shared_ptr<CommandModel> command);
    QCoro::Task<Result<void>> deleteCommand(QString id);

    QCoro::Task<Result<void>> addCommandGroup(std::shared_ptr<CommandGroupModel> folder);
    // Raises the passed folder's own version by one.
    QCoro::Task<Result<void>> updateCommandGroup(std::shared_ptr<CommandGroupModel> folder);
    // Deletes the folder record only; its snippets keep its id.
    QCoro::Task<Result<void>> deleteCommandGroup(QString id);
    std::shared_ptr<CommandGroupModel> getCommandGroupById(const QString &id) const;

    const std::shared_ptr<CommandState> state;
    // Read once, at start, for the folder to fetch.
    const std::shared_ptr<CommandViewState> viewState;

private:
    QCoro::Task<Result<void>> writeCommand(std::shared_ptr<CommandModel> command, std::optional<qint64> version);
    QCoro::Task<Result<void>> writeFolder(std::shared_ptr<CommandGroupModel> folder, std::optional<qint64> version);

    LogicBox<CommandModel> m_commandBox{QStringLiteral("commands")};
    LogicBox<CommandGroupModel> m_commandGroupBox{QStringLiteral("commandGroups")};
};

} // namespace tavrix
