#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tavrix {

class HighlightModel;
class HighlightState;

// The highlight rules ready to match: each rule's pattern compiled once and its colour
// parsed once, kept until the rule changes, so a flood of output never compiles a pattern
// again. A rule whose pattern does not compile or whose colour text is no colour is left
// out while the others apply, and is reported once (printed and appended to the error
// log) each time it appears or changes, not on every pass. One instance serves every tab;
// it lives in the service container beside the highlight service it reads.
class HighlightRuleSet {
public:
    struct Rule {
        QRegularExpression pattern;
        quint32 color = 0; // 0xAARRGGBB
    };
    using Reporter = std::function<void(const QString &text)>;

    // Reads the rules of the registered highlight service.
    HighlightRuleSet();
    explicit HighlightRuleSet(std::shared_ptr<HighlightState> state);

    // The usable rules in list order, brought up to date with the rule list first.
    const std::vector<Rule> &rules();

    // Where reports of unusable rules go: uncaught-error reporting unless set.
    void setReporter(Reporter reporter);

    // The text a report of this rule carries; empty when the rule is usable.
    static QString problemOf(const HighlightModel &rule);

private:
    // What a compiled rule was made from; a difference means the rule changed.
    struct Source {
        QString id;
        QString regex;
        QString color;
        friend bool operator==(const Source &, const Source &) = default;
    };

    bool upToDate() const;
    void rebuild();

    std::shared_ptr<HighlightState> m_state;
    std::vector<Source> m_sources;
    std::vector<Rule> m_rules;
    // The unusable rules reported so far, as id, pattern and colour, so each is reported
    // once until it changes.
    QSet<QString> m_reported;
    Reporter m_reporter;
};

} // namespace tavrix
