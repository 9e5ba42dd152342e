#include "TermHighlighter.h"

#include "HighlightRuleSet.h"
#include "TextColorPass.h"

namespace tavrix {

TermHighlighter::TermHighlighter(TerminalModel &terminal, ShownTest isShown, std::shared_ptr<HighlightRuleSet> rules,
                                 QObject *parent)
    : QObject(parent)
    , m_terminal(terminal)
    , m_isShown(std::move(isShown))
    , m_rules(std::move(rules))
{
    m_delayed.setSingleShot(true);
    // A coarse timer may fire a little early, closer than the spacing promises.
    m_delayed.setTimerType(Qt::PreciseTimer);
    connect(&m_delayed, &QTimer::timeout, this, &TermHighlighter::highlightPass);
}

TermHighlighter::~TermHighlighter() = default;

void TermHighlighter::outputArrived()
{
    // A pass that waits will see this output too.
    if (m_delayed.isActive())
        return;
    // Hidden tabs cost one test per announcement and start no timer.
    if (m_isShown && !m_isShown())
        return;
    const qint64 since = m_sinceLastPass.isValid() ? m_sinceLastPass.elapsed() : qint64(MinIntervalMs);
    if (since >= MinIntervalMs)
        highlightPass();
    else
        m_delayed.start(int(MinIntervalMs - since));
}

void TermHighlighter::highlightPass()
{
    m_delayed.stop();
    if (!m_rules || (m_isShown && !m_isShown()))
        return;
    m_sinceLastPass.start();
    ++m_passes;
    for (const HighlightRuleSet::Rule &rule : m_rules->rules())
        changeTextColorExp(m_terminal, rule.pattern, rule.color, 0);
}

} // namespace tavrix
