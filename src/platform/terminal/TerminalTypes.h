#pragma once

#include <QFlags>
#include <QList>
#include <QRect>
#include <QString>
#include <QtGlobal>

#include <array>
#include <compare>

namespace tavrix {

// A colour as the remote program chose it: the terminal's default, one of the 256
// palette entries, or direct RGB. The view resolves it against its theme.
class TerminalColor {
public:
    enum class Kind : quint8 { Default,
                               Indexed,
                               Rgb };

    constexpr TerminalColor() = default;
    static constexpr TerminalColor indexed(quint8 index) { return TerminalColor(Kind::Indexed, index); }
    static constexpr TerminalColor rgb(quint8 red, quint8 green, quint8 blue)
    {
        return TerminalColor(Kind::Rgb, (quint32(red) << 16) | (quint32(green) << 8) | blue);
    }
    // The low 24 bits of an 0xAARRGGBB value; the alpha byte does not take part.
    static constexpr TerminalColor fromRgbValue(quint32 value) { return TerminalColor(Kind::Rgb, value & 0xFFFFFF); }

    constexpr Kind kind() const { return Kind(m_value >> 24); }
    constexpr bool isDefault() const { return kind() == Kind::Default; }
    constexpr quint8 index() const { return quint8(m_value & 0xFF); }
    // 0xRRGGBB for Rgb colours.
    constexpr quint32 rgbValue() const { return m_value & 0xFFFFFF; }

    friend constexpr bool operator==(TerminalColor, TerminalColor) = default;

private:
    constexpr TerminalColor(Kind kind, quint32 low)
        : m_value((quint32(kind) << 24) | (low & 0xFFFFFF))
    {
    }
    quint32 m_value = 0;
};

enum class TerminalAttribute : quint16 {
    Bold = 1 << 0,
    Italic = 1 << 1,
    Underline = 1 << 2,
    DoubleUnderline = 1 << 3,
    Blink = 1 << 4,
    Reverse = 1 << 5,
    Strike = 1 << 6,
};
Q_DECLARE_FLAGS(TerminalAttributes, TerminalAttribute)
Q_DECLARE_OPERATORS_FOR_FLAGS(TerminalAttributes)

struct TerminalStyle {
    TerminalColor foreground;
    TerminalColor background;
    TerminalAttributes attributes;

    friend bool operator==(const TerminalStyle &a, const TerminalStyle &b)
    {
        return a.foreground == b.foreground && a.background == b.background && a.attributes == b.attributes;
    }
};

// One cell as the view paints it. A cell that was never written (or was erased) holds no
// character; the right half of a wide character has width 0.
struct TerminalCell {
    static constexpr int MaxChars = 6;
    std::array<char32_t, MaxChars> chars{};
    quint8 charCount = 0;
    quint8 width = 1;
    TerminalStyle style;

    bool hasCharacter() const { return charCount > 0; }
};

// A place in the active buffer: line 0 is the oldest line kept; columns run 0..cols.
struct TerminalPosition {
    int line = 0;
    int col = 0;
    friend constexpr auto operator<=>(const TerminalPosition &, const TerminalPosition &) = default;
};

// Cells from begin up to, not including, end, in reading order.
struct TerminalRange {
    TerminalPosition begin;
    TerminalPosition end;

    TerminalRange normalized() const { return begin <= end ? *this : TerminalRange{end, begin}; }
    bool isEmpty() const { return begin == end; }
};

// A position that stays on its text while lines scroll into and out of the history.
struct TerminalAnchor {
    qint64 line = 0; // counted from the first line the terminal ever showed
    int col = 0;
    bool altScreen = false;
};

// The characters of one line and, for every UTF-16 unit of text, the cell it came from.
struct TerminalLineText {
    QString text;
    QList<int> cells;
};

// What changed since the view last asked: the changed cells of each screen row (x =
// column, y = screen row, one rectangle per row), how many lines scrolled into the
// history, and whether everything must be redrawn.
struct TerminalDamage {
    QList<QRect> rows;
    int linesScrolled = 0;
    bool all = false;

    bool isEmpty() const { return rows.isEmpty() && !all && linesScrolled == 0; }
    QRect bounds() const
    {
        QRect r;
        for (const QRect &row : rows)
            r |= row;
        return r;
    }
};

enum class TerminalKey {
    Enter = 1,
    Tab,
    Backspace,
    Escape,
    Up,
    Down,
    Left,
    Right,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Function0 = 256, // Function0 + n is F<n>
};

constexpr TerminalKey terminalFunctionKey(int n) { return TerminalKey(int(TerminalKey::Function0) + n); }

enum class TerminalModifier : quint8 { Shift = 1,
                                       Alt = 2,
                                       Ctrl = 4 };
Q_DECLARE_FLAGS(TerminalModifiers, TerminalModifier)
Q_DECLARE_OPERATORS_FOR_FLAGS(TerminalModifiers)

} // namespace tavrix
