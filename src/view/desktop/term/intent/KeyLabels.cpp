#include "KeyLabels.h"

#include <QKeyEvent>

#include <array>

namespace tavrix::KeyLabels {

namespace {

struct NamedKey {
    Qt::Key key;
    const char *name;
};

// The keys that type no character, in lookup order: where two names share a Qt key (left
// and right modifiers), both find it; where two Qt keys share a name (Tab and Backtab),
// the first is the one a binding fires on.
constexpr std::array NamedKeys{
    NamedKey{Qt::Key_Escape, "Escape"},
    NamedKey{Qt::Key_Tab, "Tab"},
    NamedKey{Qt::Key_Backtab, "Tab"},
    NamedKey{Qt::Key_Backspace, "Backspace"},
    NamedKey{Qt::Key_Return, "Enter"},
    NamedKey{Qt::Key_Enter, "Numpad Enter"},
    NamedKey{Qt::Key_Insert, "Insert"},
    NamedKey{Qt::Key_Delete, "Delete"},
    NamedKey{Qt::Key_Pause, "Pause"},
    NamedKey{Qt::Key_Print, "Print Screen"},
    NamedKey{Qt::Key_Clear, "Clear"},
    NamedKey{Qt::Key_Home, "Home"},
    NamedKey{Qt::Key_End, "End"},
    NamedKey{Qt::Key_Left, "Arrow Left"},
    NamedKey{Qt::Key_Up, "Arrow Up"},
    NamedKey{Qt::Key_Right, "Arrow Right"},
    NamedKey{Qt::Key_Down, "Arrow Down"},
    NamedKey{Qt::Key_PageUp, "Page Up"},
    NamedKey{Qt::Key_PageDown, "Page Down"},
    NamedKey{Qt::Key_Shift, "Shift Left"},
    NamedKey{Qt::Key_Shift, "Shift Right"},
    NamedKey{Qt::Key_Control, "Control Left"},
    NamedKey{Qt::Key_Control, "Control Right"},
    NamedKey{Qt::Key_Meta, "Meta Left"},
    NamedKey{Qt::Key_Meta, "Meta Right"},
    NamedKey{Qt::Key_Alt, "Alt Left"},
    NamedKey{Qt::Key_Alt, "Alt Right"},
    NamedKey{Qt::Key_AltGr, "Alt Graph"},
    NamedKey{Qt::Key_CapsLock, "Caps Lock"},
    NamedKey{Qt::Key_NumLock, "Num Lock"},
    NamedKey{Qt::Key_ScrollLock, "Scroll Lock"},
    NamedKey{Qt::Key_F1, "F1"},
    NamedKey{Qt::Key_F2, "F2"},
    NamedKey{Qt::Key_F3, "F3"},
    NamedKey{Qt::Key_F4, "F4"},
    NamedKey{Qt::Key_F5, "F5"},
    NamedKey{Qt::Key_F6, "F6"},
    NamedKey{Qt::Key_F7, "F7"},
    NamedKey{Qt::Key_F8, "F8"},
    NamedKey{Qt::Key_F9, "F9"},
    NamedKey{Qt::Key_F10, "F10"},
    NamedKey{Qt::Key_F11, "F11"},
    NamedKey{Qt::Key_F12, "F12"},
    NamedKey{Qt::Key_F13, "F13"},
    NamedKey{Qt::Key_F14, "F14"},
    NamedKey{Qt::Key_F15, "F15"},
    NamedKey{Qt::Key_F16, "F16"},
    NamedKey{Qt::Key_F17, "F17"},
    NamedKey{Qt::Key_F18, "F18"},
    NamedKey{Qt::Key_F19, "F19"},
    NamedKey{Qt::Key_F20, "F20"},
    NamedKey{Qt::Key_F21, "F21"},
    NamedKey{Qt::Key_F22, "F22"},
    NamedKey{Qt::Key_F23, "F23"},
    NamedKey{Qt::Key_F24, "F24"},
    NamedKey{Qt::Key_Menu, "Context Menu"},
    NamedKey{Qt::Key_Help, "Help"},
    NamedKey{Qt::Key_VolumeDown, "Audio Volume Down"},
    NamedKey{Qt::Key_VolumeUp, "Audio Volume Up"},
    NamedKey{Qt::Key_VolumeMute, "Audio Volume Mute"},
    NamedKey{Qt::Key_MediaPlay, "Media Play"},
    NamedKey{Qt::Key_MediaPause, "Media Pause"},
    NamedKey{Qt::Key_MediaTogglePlayPause, "Media Play Pause"},
    NamedKey{Qt::Key_MediaStop, "Media Stop"},
    NamedKey{Qt::Key_MediaPrevious, "Media Track Previous"},
    NamedKey{Qt::Key_MediaNext, "Media Track Next"},
};

// Native keys of the right-hand modifiers: X11 key symbols and Windows virtual keys.
bool isRightHand(int key, quint32 native)
{
    switch (key) {
    case Qt::Key_Shift: return native == 0xffe2 || native == 0xA1;
    case Qt::Key_Control: return native == 0xffe4 || native == 0xA3;
    case Qt::Key_Alt: return native == 0xffea || native == 0xA5;
    case Qt::Key_Meta: return native == 0xffe8 || native == 0xffec || native == 0x5C;
    default: return false;
    }
}

bool hasRightHand(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
}

// Qt numbers every key that types a character by that character's code point; the keys
// without one lie at 0x01000000 and above.
bool isCharacterKey(char32_t key)
{
    return key >= 0x20 && key < 0x01000000 && key != 0x7F && !(key >= 0x80 && key < 0xA0)
        && QChar::isPrint(key);
}

char32_t upperPoint(char32_t c)
{
    return QChar::toUpper(c);
}

} // namespace

QString upper(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const char32_t u = upperPoint(c);
        out.append(QString::fromUcs4(&u, 1));
    }
    return out;
}

QString labelOf(int key, quint32 nativeVirtualKey)
{
    if (hasRightHand(key)) {
        // The left name comes first in the table, the right one after it.
        const bool right = isRightHand(key, nativeVirtualKey);
        bool passedLeft = false;
        for (const NamedKey &named : NamedKeys) {
            if (named.key != key)
                continue;
            if (!right || passedLeft)
                return QString::fromLatin1(named.name);
            passedLeft = true;
        }
    }
    for (const NamedKey &named : NamedKeys) {
        if (named.key == key)
            return QString::fromLatin1(named.name);
    }
    if (key >= 0 && isCharacterKey(char32_t(key))) {
        const char32_t u = upperPoint(char32_t(key));
        return QString::fromUcs4(&u, 1);
    }
    return {};
}

QString labelOf(const QKeyEvent &event)
{
    return labelOf(event.key(), event.nativeVirtualKey());
}

std::optional<Qt::Key> keyFor(const QString &label)
{
    if (label.isEmpty())
        return std::nullopt;
    const QString wanted = upper(label);
    for (const NamedKey &named : NamedKeys) {
        if (upper(QString::fromLatin1(named.name)) == wanted)
            return named.key;
    }
    const QList<uint> points = wanted.toUcs4();
    if (points.size() != 1 || !isCharacterKey(points.first()))
        return std::nullopt;
    return Qt::Key(points.first());
}

} // namespace tavrix::KeyLabels
