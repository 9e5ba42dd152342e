#pragma once

#include <memory>

namespace tavrix {

class BlurredDialog;
class HighlightModel;
class HighlightServiceLogic;

// The dialog that adds a highlight rule ("添加高亮", confirmed with "添加") or, given a rule,
// edits it ("编辑高亮", confirmed with "保存"). Its three fields are the rule's name,
// pattern and colour text, stored exactly as typed: nothing is trimmed or checked, the
// highlighting skips what it cannot use. An added rule gets a new id and the current time;
// an edited one is stored anew under its id with its creation time. The store is not
// waited for; "取消" stores nothing.
BlurredDialog *showHighlightRuleDialog(std::shared_ptr<HighlightServiceLogic> service,
                                       std::shared_ptr<const HighlightModel> editing = nullptr);

} // namespace tavrix
