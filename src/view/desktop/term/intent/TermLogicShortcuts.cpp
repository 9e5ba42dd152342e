// The key-binding half of TermLogic: the bindings, the key map built from them and the
// shortcut overlay. Kept beside the intents and actions it serves.

#include "core/logic/LogicBox.h"
#include "core/logic/config/ConfigServiceLogic.h"
#include "core/session/TermLog.h"
#include "platform/common/CoroutineLog.h"
#include "view/common/AppContext.h"
#include "view/desktop/term/intent/KeyLabels.h"
#include "view/desktop/term/logic/TermLogic.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <cmath>

namespace tavrix {

namespace {

// The flags come in the order Ctrl, Shift, Alt, so "copy" with true, true, false is Ctrl+Shift+C.
// Name and key are read as Latin-1; the description is already a QString because it holds Chinese
// text.
ShortcutModel binding(const char *name, const QString &description, bool ctrl, bool shift, bool alt,
                      const char *key)
{
    ShortcutModel b;
    b.name = QString::fromLatin1(name);
    b.description = description;
    b.isCtrlEnabled = ctrl;
    b.isShiftEnabled = shift;
    b.isAltEnabled = alt;
    b.targetKey = QString::fromLatin1(key);
    return b;
}

// Builds the whole map in a local value and sets shortcutMap only on success, so one failing
// binding cannot leave a half-built map in the state.
Result<void> rebuildKeyMap(TermState &state)
{
    Result<ShortcutKeyMap> map = TermLogic::generateShortcuts(state.shortcutModels.value());
    if (!map)
        return map.error();
    state.shortcutMap.set(std::move(map).value());
    return {};
}

// Turns the list into JSON at once and leaves the write to run on its own. The callers get no
// result back, so the state may not depend on the write having succeeded.
void storeBindings(const std::shared_ptr<ConfigServiceLogic> &configs, const QList<ShortcutModel> &bindings)
{
    finishInBackground("Storing the key bindings", configs->updateConfig(ConfigKeys::shortcuts(), ShortcutModel::listToJson(bindings)));
}

} // namespace

// The overlay's own parent is asked first, since that is the window the panel lies in. With no
// overlay, or one without a parent, the measure falls back to the main window, then to the primary
// screen.
double TermState::overlayWindowHeight(const QWidget *overlay)
{
    if (const QWidget *window = overlay ? overlay->parentWidget() : nullptr)
        return window->height();
    return overlayScreenHeight();
}

// The zero for "no window and no screen" gives an overlay height of zero, which
// showShortcutOverlayWidget() takes as hidden and measures again at the next call.
double TermState::overlayScreenHeight()
{
    if (const QWidget *window = AppContext::mainWindow())
        return window->height();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().height();
    return 0;
}

// Each name here must also be a key in getIntent(): all these keys are meant to be bound, and a
// single unknown name on a known key makes generateShortcuts() fail for the whole list.
QList<ShortcutModel> TermLogic::defaultShortcutModels()
{
    return {
        binding("open_help", QStringLiteral("打开快捷键说明"), true, false, false, "F1"),
        binding("copy", QStringLiteral("复制终端内容"), true, true, false, "C"),
        binding("paste", QStringLiteral("粘贴内容到终端"), true, true, false, "V"),
        binding("all_select", QStringLiteral("全选终端内容"), true, false, false, "A"),
        binding("ai", QStringLiteral("打开Ai助手"), true, false, false, "R"),
        binding("copy_term", QStringLiteral("复制当前终端"), true, false, false, "N"),
        binding("next_term", QStringLiteral("切换到下一个标签"), false, false, true, "TAB"),
        binding("previous_term", QStringLiteral("切换到上一个标签"), false, false, true, "Q"),
        binding("close_term", QStringLiteral("关闭当前标签"), true, false, false, "W"),
        binding("font_add_term", QStringLiteral("增大字体"), true, false, false, "="),
        binding("font_miniSh_term", QStringLiteral("减小字体"), true, false, false, "-"),
    };
}

// The lookup is exact and case-sensitive, so the spelling of these names, "font_miniSh_term"
// included, must stay in step with the defaults and with lists already stored in the setting. The
// table is built once, at the first call, and each caller gets a copy of the intent.
Result<ShortcutIntent> TermLogic::getIntent(const QString &name)
{
    static const QHash<QString, ShortcutIntent> intents{
        {QStringLiteral("open_help"), OpenHelpIntent{}},
        {QStringLiteral("copy"), CopyIntent{}},
        {QStringLiteral("paste"), PasteIntent{}},
        {QStringLiteral("all_select"), AllSelectIntent{}},
        {QStringLiteral("ai"), AiIntent{}},
        {QStringLiteral("copy_term"), CopyTermIntent{}},
        {QStringLiteral("next_term"), NextTermIntent{}},
        {QStringLiteral("previous_term"), PreviousTermIntent{}},
        {QStringLiteral("close_term"), CloseTermIntent{}},
        {QStringLiteral("font_add_term"), FontAddIntent{}},
        {QStringLiteral("font_miniSh_term"), FontMiniIntent{}},
    };
    const auto it = intents.constFind(name);
    if (it == intents.cend())
        return makeError(Error::Kind::Usage, QStringLiteral("Unknown shortcut name: ") + name);
    return *it;
}

// The key is checked before the name, and the two fail differently. A binding called "foo" with an
// empty or unknown key is skipped, while "foo" on the key "A" ends the build with an error. Two
// bindings on the same combination both get an entry, in list order.
Result<ShortcutKeyMap> TermLogic::generateShortcuts(const QList<ShortcutModel> &bindings)
{
    ShortcutKeyMap map;
    for (const ShortcutModel &b : bindings) {
        if (b.targetKey.isEmpty())
            continue;
        const std::optional<Qt::Key> key = KeyLabels::keyFor(b.targetKey);
        if (!key)
            continue;
        Result<ShortcutIntent> intent = getIntent(b.name);
        if (!intent)
            return intent.error();
        map.append(ShortcutKeyEntry{TerminalKeyCombination{*key, b.isCtrlEnabled, b.isShiftEnabled, b.isAltEnabled},
                                    std::move(intent).value()});
    }
    return map;
}

// Runs in three steps: find the stored text, fill shortcutModels from it or from the defaults,
// then build the key map. An error in the first two returns early and leaves both the list and the
// map untouched.
QCoro::Task<Result<void>> TermLogic::createShortcutsModel()
{
    // Copies: the awaits below may outlive a logic that the container has let go of.
    const std::shared_ptr<TermState> termState = state;
    const std::shared_ptr<ConfigServiceLogic> configs = configServiceLogic;

    // Two outcomes are kept apart here: an error means the setting could not be read and ends the
    // load, while a null item means it is not stored, which leads on to the merge and perhaps the
    // defaults.
    Result<std::shared_ptr<ConfigItem>> stored = co_await configs->loadConfig(ConfigKeys::shortcuts());
    if (!stored)
        co_return Result<void>(stored.error());
    if (!stored.value()) {
        // At a first start the settings merge may still be running, and a setting it has not
        // written yet could not take the defaults below. The merge only adds what is
        // missing, so running it here as well is harmless.
        const Result<void> merged = co_await configs->initBox();
        if (!merged)
            co_return Result<void>(merged.error());
        // Read again because the merge may have just written the setting. If the item is still
        // null, the text below stays empty and the defaults are taken.
        stored = co_await configs->loadConfig(ConfigKeys::shortcuts());
        if (!stored)
            co_return Result<void>(stored.error());
    }

    const QString text = stored.value() ? stored.value()->value.toString() : QString();
    if (!text.isEmpty()) {
        coInfo(lcTerm).noquote() << text;
        const Result<QList<ShortcutModel>> bindings = ShortcutModel::listFromJson(text);
        if (!bindings)
            co_return Result<void>(bindings.error());
        // The stored bindings are added behind those already in the list, not put in their place,
        // so this method expects to run once for a state; a second run would list each binding
        // twice.
        QList<ShortcutModel> list = termState->shortcutModels.value();
        list.append(bindings.value());
        termState->shortcutModels.set(std::move(list));
    } else {
        QList<ShortcutModel> list = termState->shortcutModels.value();
        list.append(defaultShortcutModels());
        termState->shortcutModels.set(list);
        storeBindings(configs, list);
    }
    // Comes last because it reads shortcutModels. If it fails, the list loaded above stays in the
    // state and only the key map keeps its earlier contents.
    const Result<void> built = rebuildKeyMap(*termState);
    co_return Result<void>(built);
}

Result<void> TermLogic::createShortcuts()
{
    return rebuildKeyMap(*state);
}

// The index is a position in shortcutModels, valid from 0 to size - 1; with eleven bindings, 10 is
// the last and 11 only logs a warning.
void TermLogic::updateShortcutModel(qsizetype index, const ShortcutModel &binding)
{
    QList<ShortcutModel> list = state->shortcutModels.value();
    if (index < 0 || index >= list.size()) {
        qCWarning(lcTerm) << "No key binding at" << index;
        return;
    }
    list[index] = binding;
    state->shortcutModels.set(list);
    // Must follow the set() above, as the map is built from the state and not from the local list.
    // A failure is only logged: the edited list stays in place and is still stored.
    logFailure("Building the key map", createShortcuts());
    storeBindings(configServiceLogic, list);
}

void TermLogic::setShortcutOverlayFactory(OverlayFactory factory)
{
    m_overlayFactory = std::move(factory);
}

// Tells three cases apart by the overlay pointer and its height: no overlay yet, one that is shown
// (height above zero), and one that is hidden. The height is 0.6 of the window's, so a window 800
// high gives a panel of 480.
void TermLogic::showShortcutOverlayWidget()
{
    TermState &s = *state;
    if (!s.shortcutOverlay) {
        QWidget *overlay = m_overlayFactory ? m_overlayFactory(state) : nullptr;
        if (!overlay) {
            qCWarning(lcTerm) << "There is no window for the shortcut overlay";
            return;
        }
        s.shortcutOverlay = overlay;
        // The first height was measured when the state was made, perhaps against the
        // screen before any window existed: the panel takes it from its window now.
        s.shortcutOverlayHeight.set(0.6 * TermState::overlayWindowHeight(overlay));
    } else if (s.shortcutOverlayHeight.value() > 0) {
        // Already shown: only the redraw callback runs, and the return keeps the height and the
        // keyboard focus as they are.
        if (s.shortcutOverlaySetState)
            s.shortcutOverlaySetState();
        return;
    } else {
        // Also a height that is not a number: the panel comes back at the current size.
        s.shortcutOverlayHeight.set(0.6 * TermState::overlayWindowHeight(s.shortcutOverlay));
        if (s.shortcutFocusNode)
            s.shortcutFocusNode->setFocus(Qt::OtherFocusReason);
        if (s.shortcutOverlaySetState)
            s.shortcutOverlaySetState();
    }
    // Reached after making the overlay and after bringing it back, so that key presses go to the
    // panel. In the second case it runs again after the redraw callback.
    if (s.shortcutFocusNode)
        s.shortcutFocusNode->setFocus(Qt::OtherFocusReason);
}

} // namespace tavrix
