#include "KeywordHighlighting.h"

#include "core/logic/term_highlight/HighlightRuleSet.h"
#include "core/logic/term_highlight/TermHighlighter.h"
#include "core/reactive/ServiceContainer.h"
#include "view/desktop/term/logic/TermLogic.h"

namespace tavrix {

TermHighlighter *attachKeywordHighlighting(TermLogic &logic, TermModel &tab)
{
    if (auto *existing = tab.findChild<TermHighlighter *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // Weak: the state owns the tabs, and the tab owns the highlighter.
    const std::weak_ptr<TermState> weakState = logic.state;
    const TermModel *self = &tab;
    auto shown = [weakState, self] {
        const std::shared_ptr<TermState> state = weakState.lock();
        return state && state->splitTerms.isEmpty() && state->currentTerm().get() == self;
    };
    auto *highlighter = new TermHighlighter(*tab.terminal(), std::move(shown),
                                            ServiceContainer::instance().ensure<HighlightRuleSet>(), &tab);
    QObject::connect(&logic.onDataWritten(), &TermOutputBroadcast::written, highlighter,
                     &TermHighlighter::outputArrived);
    return highlighter;
}

} // namespace tavrix
