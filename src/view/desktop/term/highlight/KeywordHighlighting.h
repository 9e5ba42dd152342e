#pragma once

namespace tavrix {

class TermHighlighter;
class TermLogic;
class TermModel;

// Gives one tab its keyword highlighting: from now on every output announcement of the
// controller (any tab, either row) asks for a pass over this tab, which runs while the tab
// is the main row's current tab and the split row has no tabs. Registers the highlight
// service when it is not yet registered, so the rules are loaded (and the default rule
// seeded) by the first tab. The highlighter is a child of the tab and ends with it; a
// second call for the same tab returns the one it has.
TermHighlighter *attachKeywordHighlighting(TermLogic &logic, TermModel &tab);

} // namespace tavrix
