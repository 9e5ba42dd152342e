#include "HighlightRuleSet.h"

#include "HighlightColor.h"
#include "TextColorPass.h"
#include "core/common/util/ErrorLog.h"
#include "core/logic/highlight/HighlightServiceLogic.h"
#include "core/reactive/ServiceContainer.h"

namespace tavrix {

namespace {

QString signatureOf(const HighlightModel &rule)
{
    // A separator no typed text holds, so two different rules never share a signature.
    return rule.id + QChar(0) + rule.regex + QChar(0) + rule.color;
}

} // namespace

HighlightRuleSet::HighlightRuleSet()
    : HighlightRuleSet(ServiceContainer::instance().ensure<HighlightServiceLogic>()->state)
{
}

HighlightRuleSet::HighlightRuleSet(std::shared_ptr<HighlightState> state)
    : m_state(std::move(state))
    , m_reporter([](const QString &text) { reportUncaughtException(text); })
{
}

void HighlightRuleSet::setReporter(Reporter reporter)
{
    m_reporter = std::move(reporter);
}

const std::vector<HighlightRuleSet::Rule> &HighlightRuleSet::rules()
{
    if (!upToDate())
        rebuild();
    return m_rules;
}

bool HighlightRuleSet::upToDate() const
{
    // Compared on every pass rather than trusting the list's change signal alone: a rule
    // edited in place is noticed too, and a few string comparisons cost next to nothing.
    const auto &list = m_state->highlights.value();
    if (size_t(list.size()) != m_sources.size())
        return false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const HighlightModel *rule = list.at(i).get();
        const Source current = rule ? Source{rule->id, rule->regex, rule->color} : Source{};
        if (!(current == m_sources[size_t(i)]))
            return false;
    }
    return true;
}

QString HighlightRuleSet::problemOf(const HighlightModel &rule)
{
    if (!parseHighlightColor(rule.color))
        return QStringLiteral("Highlight rule \"%1\" is skipped: the colour \"%2\" is not a colour")
            .arg(rule.name, rule.color);
    const Result<QRegularExpression> compiled = compileHighlightPattern(rule.regex);
    if (!compiled)
        return QStringLiteral("Highlight rule \"%1\" is skipped: the pattern \"%2\" does not compile: %3")
            .arg(rule.name, rule.regex, compiled.error().message);
    return {};
}

void HighlightRuleSet::rebuild()
{
    m_sources.clear();
    m_rules.clear();
    QSet<QString> unusable;
    for (const std::shared_ptr<HighlightModel> &rule : m_state->highlights) {
        if (!rule) {
            m_sources.push_back({});
            continue;
        }
        m_sources.push_back({rule->id, rule->regex, rule->color});
        const std::optional<quint32> color = parseHighlightColor(rule->color);
        Result<QRegularExpression> compiled = compileHighlightPattern(rule->regex);
        if (color && compiled) {
            m_rules.push_back({std::move(compiled).value(), *color});
            continue;
        }
        const QString signature = signatureOf(*rule);
        unusable.insert(signature);
        if (!m_reported.contains(signature) && m_reporter)
            m_reporter(problemOf(*rule));
    }
    // A rule that is mended and later broken the same way again is reported again.
    m_reported = std::move(unusable);
}

} // namespace tavrix
