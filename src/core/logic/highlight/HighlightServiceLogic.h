#pragma once

#include "core/logic/LogicBox.h"
#include "core/model/HighlightModel.h"
#include "core/reactive/Observable.h"

#include <QCoroTask>

#include <memory>

namespace tavrix {

class HighlightState {
public:
    // Every keyword highlighting rule in key order.
    ObservableList<std::shared_ptr<HighlightModel>> highlights;
};

// Reads and writes the highlighting rules of the terminal output (box "highlights", key
// id). An empty store gets one rule for IP addresses at start, at every start.
class HighlightServiceLogic {
public:
    HighlightServiceLogic();

    void onInit();
    // Opens the box and loads the list; adds the IP-address rule when the list is empty.
    QCoro::Task<Result<void>> initBox();

    // Writes the rule under its id, replacing a stored one: edits use it too. No upload.
    QCoro::Task<Result<void>> addHighlight(std::shared_ptr<HighlightModel> rule);
    QCoro::Task<Result<void>> deleteHighlight(QString id);

    // The rule an empty store gets: "ip地址", a new id, created now.
    static std::shared_ptr<HighlightModel> seededRule();

    const std::shared_ptr<HighlightState> state;

private:
    void reload() { state->highlights.set(m_box.values()); }

    LogicBox<HighlightModel> m_box{QStringLiteral("highlights")};
};

} // namespace tavrix
