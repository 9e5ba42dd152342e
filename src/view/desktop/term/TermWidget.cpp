/*
 * Wires one terminal view to its tab model, the shared settings and the terminal-wide state. The
 * constructor hands the view handlers a set of callbacks, then attaches the suggestions, the key
 * bindings and the keyword highlighting in that order. From then on a change in the settings or in
 * the font family leads to one method, which restyles the view. The callbacks hold the tab model
 * weakly, so once it is gone they return an empty path or false, or do nothing.
 */
#include "TermWidget.h"

#include "core/logic/config/ConfigServiceLogic.h"
#include "core/session/TermModel.h"
#include "core/reactive/ServiceContainer.h"
#include "view/desktop/term/command_tips/CommandTips.h"
#include "view/desktop/term/command_tips/CommandTipsDropdown.h"
#include "view/desktop/term/highlight/KeywordHighlighting.h"
#include "view/desktop/term/intent/TermActions.h"
#include "view/desktop/term/logic/TermLogic.h"
#include "view/desktop/term/logic/TermState.h"
#include "view/desktop/term/widgets/TerminalView.h"
#include "view/desktop/term/widgets/TerminalViewHandlers.h"

#include <QtGlobal>

namespace tavrix {

TermWidget *TermWidget::attach(TerminalView *view, std::shared_ptr<TermModel> model)
{
    return new TermWidget(view, std::move(model));
}

TermWidget::TermWidget(TerminalView *view, std::shared_ptr<TermModel> model)
    : QObject(view)
    , m_view(view)
    , m_model(model)
    , m_configs(ServiceContainer::instance().ensure<ConfigServiceLogic>()->state)
    , m_termState(ServiceContainer::instance().ensure<TermLogic>()->state)
{
    const std::weak_ptr<TermModel> weak = model;
    const std::shared_ptr<ConfigState> configs = m_configs;

    TerminalViewHandlers::Environment env;
    env.selectCopy = [configs] { return configs->isOn(ConfigKeys::selectCopy()); };
    env.rightClickFunc = [configs] { return int(configs->whole(ConfigKeys::rightClickFunc()).value_or(0)); };
    env.askAi = &TermActions::askAi;
    env.currentPath = [weak] {
        const auto tab = weak.lock();
        return tab ? tab->currentPath.value() : QString();
    };
    env.setCurrentPath = [weak](const QString &path) {
        const auto tab = weak.lock();
        if (!tab)
            return;
        // A "cd" to where the terminal already is ("cd ~" at home) is still news to a
        // file panel that has gone elsewhere meanwhile.
        if (tab->currentPath.value() == path)
            tab->currentPath.notify();
        else
            tab->currentPath.set(path);
    };
    env.pathExists = [weak](const QString &path) -> QCoro::Task<bool> {
        // The locked pointer lives in the coroutine, so the model stays alive until the check has
        // answered, even if the tab closes meanwhile.
        const auto tab = weak.lock();
        if (!tab)
            co_return false;
        QCoro::Task<bool> checking = tab->checkServerPathExist(path);
        const bool exists = co_await std::move(checking);
        co_return exists;
    };
    env.homeDirectory = [weak] {
        const auto tab = weak.lock();
        return tab ? tab->loginFolder() : QString();
    };
    new TerminalViewHandlers(view, std::move(env));

    // The suggestions come after the handlers: they take their key hook after the Enter
    // handling of the "cd" tracking.
    CommandTips::attach(view, model);
    TermActions::install(view, model);
    attachKeywordHighlighting(*ServiceContainer::instance().ensure<TermLogic>(), *model);

    connect(&m_configs->configs, &ObservableBase::changed, this, &TermWidget::applyTextStyle);
    connect(&m_termState->fontFamilyTerm, &ObservableBase::changed, this, &TermWidget::applyTextStyle);
    // The signals report later changes only, so the first style is applied by hand. The family is
    // loaded last, when the connection that picks it up already exists.
    applyTextStyle();
    ServiceContainer::instance().ensure<TermLogic>()->loadFontFamilyTerm();
}

void TermWidget::applyTextStyle()
{
    if (!m_view)
        return;
    // A value that does not read as a number keeps the size shown so far.
    if (const std::optional<double> size = m_configs->number(ConfigKeys::termFontSize()))
        m_fontSize = *size;
    TerminalTextStyle style = m_view->textStyle();
    // Any change in the settings lands here, not just one of the font. With size and family as
    // shown, for instance after copy on select was switched, the view is left alone.
    if (style.fontSize == m_fontSize && style.fontFamily == m_termState->fontFamilyTerm.value())
        return;
    style.fontSize = m_fontSize;
    style.fontFamily = m_termState->fontFamilyTerm.value();
    m_view->setTextStyle(style);
}

} // namespace tavrix
