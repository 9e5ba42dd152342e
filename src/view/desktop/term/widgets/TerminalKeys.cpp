#include "view/desktop/term/widgets/TerminalKeys.h"

#include "platform/terminal/TerminalModel.h"

#include <optional>

namespace tavrix {

namespace {

TerminalModifiers modifiersOf(const QKeyEvent &event)
{
    TerminalModifiers mods;
    const Qt::KeyboardModifiers m = event.modifiers();
    if (m & Qt::ShiftModifier)
        mods |= TerminalModifier::Shift;
    if (m & Qt::AltModifier)
        mods |= TerminalModifier::Alt;
    if (m & Qt::ControlModifier)
        mods |= TerminalModifier::Ctrl;
    return mods;
}

std::optional<TerminalKey> terminalKeyOf(const QKeyEvent &event)
{
    const int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return terminalFunctionKey(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::Tab;
    case Qt::Key_Backspace: return TerminalKey::Backspace;
    case Qt::Key_Escape: return TerminalKey::Escape;
    case Qt::Key_Up: return TerminalKey::Up;
    case Qt::Key_Down: return TerminalKey::Down;
    case Qt::Key_Left: return TerminalKey::Left;
    case Qt::Key_Right: return TerminalKey::Right;
    case Qt::Key_Insert: return TerminalKey::Insert;
    case Qt::Key_Delete: return TerminalKey::Delete;
    case Qt::Key_Home: return TerminalKey::Home;
    case Qt::Key_End: return TerminalKey::End;
    case Qt::Key_PageUp: return TerminalKey::PageUp;
    case Qt::Key_PageDown: return TerminalKey::PageDown;
    default: return std::nullopt;
    }
}

bool isPrintable(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    return true;
}

} // namespace

bool TerminalKeyCombination::matches(const QKeyEvent &event) const
{
    const int pressed = event.key() == Qt::Key_Backtab ? Qt::Key_Tab : event.key();
    if (pressed != key)
        return false;
    const Qt::KeyboardModifiers m = event.modifiers();
    return m.testFlag(Qt::ControlModifier) == ctrl && m.testFlag(Qt::ShiftModifier) == shift
        && m.testFlag(Qt::AltModifier) == alt && !m.testFlag(Qt::MetaModifier);
}

QString TerminalKeys::typedText(const QKeyEvent &event)
{
    if (terminalKeyOf(event))
        return {};
    const Qt::KeyboardModifiers m = event.modifiers();
    const bool ctrl = m.testFlag(Qt::ControlModifier);
    const bool alt = m.testFlag(Qt::AltModifier);
    if (ctrl != alt)
        return {};
    const QString text = event.text();
    return isPrintable(text) ? text : QString();
}

bool TerminalKeys::send(const QKeyEvent &event, TerminalModel &model)
{
    TerminalModifiers mods = modifiersOf(event);
    if (const std::optional<TerminalKey> key = terminalKeyOf(event)) {
        if (event.key() == Qt::Key_Backtab)
            mods |= TerminalModifier::Shift;
        model.keyInput(*key, mods);
        return true;
    }
    if (!(mods & (TerminalModifier::Ctrl | TerminalModifier::Alt)))
        return false;
    const int key = event.key();
    char32_t ch = 0;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        ch = char32_t(mods.testFlag(TerminalModifier::Shift) ? key : key - Qt::Key_A + 'a');
    else if (key >= 0x20 && key < 0x7F)
        ch = char32_t(key);
    else if (const QString text = event.text(); isPrintable(text))
        ch = text.toUcs4().value(0);
    if (!ch)
        return false;
    model.charInput(ch, mods);
    return true;
}

} // namespace tavrix
