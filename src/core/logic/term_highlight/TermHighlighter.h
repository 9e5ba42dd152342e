#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace tavrix {

class HighlightRuleSet;
class TerminalModel;

// The keyword highlighting of one tab's terminal. Every output announcement of any tab
// asks for a pass; a pass colours the matches of every usable rule, in list order, over
// the whole active buffer, so a later rule wins where matches overlap. Passes are spaced
// at least MinIntervalMs apart: during a flood of output one pass runs at once and one
// more after the spacing, so the terminal keeps its speed and the last output is still
// coloured. A pass does nothing while isShown() says no (the tab is not the one shown
// with highlighting); without a test the terminal always counts as shown. Owned by the
// tab (a child of its model) and ends with it.
class TermHighlighter : public QObject {
    Q_OBJECT
public:
    static constexpr int MinIntervalMs = 50;

    using ShownTest = std::function<bool()>;

    TermHighlighter(TerminalModel &terminal, ShownTest isShown, std::shared_ptr<HighlightRuleSet> rules,
                    QObject *parent = nullptr);
    ~TermHighlighter() override;

    // One output announcement: runs a pass now, or once the spacing has passed.
    void outputArrived();
    // Runs one pass at once, spacing or not.
    void highlightPass();

    // Passes that ran while the tab was shown; for measuring.
    quint64 passCount() const { return m_passes; }

private:
    TerminalModel &m_terminal;
    ShownTest m_isShown;
    std::shared_ptr<HighlightRuleSet> m_rules;
    QTimer m_delayed;
    QElapsedTimer m_sinceLastPass;
    quint64 m_passes = 0;
};

} // namespace tavrix
