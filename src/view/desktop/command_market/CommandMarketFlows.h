#pragma once

#include "core/model/command/CommandModel.h"
#include "core/model/command_market/CommandMarketModel.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class CommandMarketLogic;
class CommandServiceLogic;

// What the market page's download and removal do once the user confirmed. They hold
// the logics they work with, not the page, so leaving the page meanwhile changes nothing.
namespace command_market_flows {

// The local snippet a download makes: a new id, the entry's title and content, the
// content's parameters, created now, in the root folder, version 1.
std::shared_ptr<CommandModel> snippetFrom(const CommandMarketModel &entry);

// Stores the snippet and, without waiting for that, tells the server ("/command/use").
// Accepted: "下载成功" and the page reloads. Refused: "下载失败" with the server's
// message; without any reply, a text saying the server cannot be reached. The snippet
// stays either way.
QCoro::Task<void> download(CommandMarketModel entry, std::shared_ptr<CommandServiceLogic> commands,
                           std::shared_ptr<CommandMarketLogic> market);

// Takes the user's entry off the market ("/command/delete/"); accepted, the page
// reloads; refused or unanswered, nothing changes. The local snippet is not touched.
QCoro::Task<void> remove(CommandMarketModel entry, std::shared_ptr<CommandMarketLogic> market);

} // namespace command_market_flows

} // namespace tavrix
