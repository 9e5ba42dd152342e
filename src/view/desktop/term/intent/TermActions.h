#pragma once

#include "platform/common/Result.h"
#include "view/desktop/term/intent/ShortcutIntents.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace tavrix {

class ConfigServiceLogic;
class TermLogic;
class TermModel;
class TerminalView;

// Carries out what a key binding asks for on one tab: gives the tab's terminal view the
// key map of TermState::shortcutMap as its shortcut table and keeps it up to date, and
// runs each intent's action on the tab. It also redraws the shortcut overlay whenever the
// bindings change, so an edit in the key editor shows at once. Owned by the view it is
// installed on; it holds the tab only weakly.
class TermActions : public QObject {
    Q_OBJECT
public:
    // The font sizes the actions store: the terminal view draws nothing smaller or larger.
    static constexpr double FontSizeStep = 1;

    // Installs the key bindings of the tab on its view; installing again on the same view
    // replaces the earlier actions.
    static TermActions *install(TerminalView *view, std::shared_ptr<TermModel> model);
    // Where the AI question of the "ai" binding goes (the AI panel's question). Until one is
    // set, the question is only printed.
    static void setAiQuestionSink(std::function<void(const QString &question)> sink);
    // Hands a question to that sink, as the "ai" binding and the view's menu do.
    static void askAi(const QString &question);

    // The action of the intent on the tab, as the key binding runs it. Closing the tab may
    // end this object: nothing may touch it after run() returns.
    void run(const ShortcutIntent &intent);

    // Reads "term_font_size", adds the step (a negative one makes it smaller) and stores
    // the result as a real number, kept within the setting's range. Nothing happens when
    // the setting is not stored or its value is not a number.
    static QCoro::Task<Result<void>> changeFontSize(std::shared_ptr<ConfigServiceLogic> configs, double step);

    std::shared_ptr<TermModel> termModel() const { return m_model.lock(); }

private:
    TermActions(TerminalView *view, std::shared_ptr<TermModel> model);

    void applyKeyMap();

    QPointer<TerminalView> m_view;
    std::weak_ptr<TermModel> m_model;
    const std::shared_ptr<TermLogic> m_logic;
    const std::shared_ptr<ConfigServiceLogic> m_configs;
};

} // namespace tavrix
