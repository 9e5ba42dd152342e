#include "platform/terminal/TerminalModel.h"

#include "platform/terminal/TerminalModelPrivate.h"

// Everything the user and the program send to the remote: keys, typed text, pastes.

namespace tavrix {

void TerminalModel::keyInput(TerminalKey key, TerminalModifiers modifiers)
{
    VTermKey vkey = VTERM_KEY_NONE;
    switch (key) {
    case TerminalKey::Enter: vkey = VTERM_KEY_ENTER; break;
    case TerminalKey::Tab: vkey = VTERM_KEY_TAB; break;
    case TerminalKey::Backspace: vkey = VTERM_KEY_BACKSPACE; break;
    case TerminalKey::Escape: vkey = VTERM_KEY_ESCAPE; break;
    case TerminalKey::Up: vkey = VTERM_KEY_UP; break;
    case TerminalKey::Down: vkey = VTERM_KEY_DOWN; break;
    case TerminalKey::Left: vkey = VTERM_KEY_LEFT; break;
    case TerminalKey::Right: vkey = VTERM_KEY_RIGHT; break;
    case TerminalKey::Insert: vkey = VTERM_KEY_INS; break;
    case TerminalKey::Delete: vkey = VTERM_KEY_DEL; break;
    case TerminalKey::Home: vkey = VTERM_KEY_HOME; break;
    case TerminalKey::End: vkey = VTERM_KEY_END; break;
    case TerminalKey::PageUp: vkey = VTERM_KEY_PAGEUP; break;
    case TerminalKey::PageDown: vkey = VTERM_KEY_PAGEDOWN; break;
    default: {
        const int n = int(key) - int(TerminalKey::Function0);
        if (n >= 1 && n <= 255)
            vkey = VTermKey(VTERM_KEY_FUNCTION(n));
        break;
    }
    }
    if (vkey == VTERM_KEY_NONE)
        return;
    vterm_keyboard_key(d->vt, vkey, VTermModifier(modifiers.toInt()));
}

void TerminalModel::charInput(char32_t ch, TerminalModifiers modifiers)
{
    if (modifiers.testFlag(TerminalModifier::Ctrl)) {
        // The classic control codes; libvterm would send CSI u forms for several of
        // these, which shells do not read.
        int code = -1;
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
            code = int(ch) & 0x1F;
        else if (ch == '@' || ch == ' ' || ch == '2')
            code = 0x00;
        else if (ch == '[' || ch == '3')
            code = 0x1B;
        else if (ch == '\\' || ch == '4')
            code = 0x1C;
        else if (ch == ']' || ch == '5')
            code = 0x1D;
        else if (ch == '^' || ch == '6' || ch == '~')
            code = 0x1E;
        else if (ch == '_' || ch == '7' || ch == '/' || ch == '-')
            code = 0x1F;
        else if (ch == '8' || ch == '?')
            code = 0x7F;
        if (code >= 0) {
            char bytes[2];
            int n = 0;
            if (modifiers.testFlag(TerminalModifier::Alt))
                bytes[n++] = '\x1b';
            bytes[n++] = char(code);
            d->send(QByteArrayView(bytes, n));
            return;
        }
    }
    vterm_keyboard_unichar(d->vt, uint32_t(ch), VTermModifier(modifiers.toInt()));
}

void TerminalModel::textInput(QStringView text)
{
    d->send(QByteArrayView(text.toUtf8()));
}

void TerminalModel::paste(QStringView text)
{
    static const QString endMarker = QStringLiteral("\x1b[201~");
    // Removing one marker can join its neighbours into a new one, so the text is copied
    // once and a marker is dropped as soon as the copy ends in one: that also catches
    // the joined ones, in one pass however many markers a hostile text holds.
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar ch : text) {
        cleaned.append(ch);
        if (ch == u'~' && cleaned.endsWith(endMarker))
            cleaned.chop(endMarker.size());
    }
    QByteArray bytes;
    if (bracketedPasteMode())
        bytes = QByteArrayLiteral("\x1b[200~") + cleaned.toUtf8() + QByteArrayLiteral("\x1b[201~");
    else
        bytes = cleaned.toUtf8();
    d->send(QByteArrayView(bytes));
}

TerminalModel::MouseTracking TerminalModel::mouseTracking() const
{
    return d->mouse;
}

void TerminalModel::mouseMove(int row, int col, TerminalModifiers modifiers)
{
    if (d->mouse == MouseTracking::None)
        return;
    vterm_mouse_move(d->vt, std::clamp(row, 0, d->rows - 1), std::clamp(col, 0, d->cols - 1),
                     VTermModifier(modifiers.toInt()));
}

void TerminalModel::mouseButton(int button, bool pressed, TerminalModifiers modifiers)
{
    if (d->mouse == MouseTracking::None || button < 1 || button > 5)
        return;
    vterm_mouse_button(d->vt, button, pressed, VTermModifier(modifiers.toInt()));
}

bool TerminalModel::bracketedPasteMode() const
{
    // libvterm keeps the mode to itself; its start-of-paste answer tells whether it is on.
    d->probing = true;
    d->probeAnswered = false;
    vterm_keyboard_start_paste(d->vt);
    d->probing = false;
    return d->probeAnswered;
}

} // namespace tavrix
