#pragma once

#include "core/model/command/CommandModel.h"
#include "core/reactive/Observable.h"

#include <QString>

#include <memory>

namespace tavrix {

// What the command snippets panel and its dialogs share: the folder shown, the snippet
// being edited or sent and the editor's selected tab.
class CommandViewState {
public:
    // The snippet open in the editor; none for a new one.
    Observable<std::shared_ptr<CommandModel>> editingCommand;
    // The snippet open in the send dialog.
    Observable<std::shared_ptr<CommandModel>> usingCommand;
    // 0 the snippet form, 1 folder management.
    Observable<int> addSelectedTab{0};
    // The folder shown; "0" is the root.
    Observable<QString> currentGroupId{QString::fromLatin1(CommandModel::RootGroupId)};
    // Its name; empty at the root.
    Observable<QString> currentGroupName;
};

} // namespace tavrix
