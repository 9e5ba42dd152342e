#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace tavrix {

// The group colour picker: a saturation/value area, a hue slider and an alpha slider, the
// value shown as RGB, HSV and HSL, and optionally a field for the colour as hex text.
class ColorPicker : public QWidget {
    Q_OBJECT
public:
    explicit ColorPicker(const QColor &initial, bool hexField, QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);

    // Hex text of 3, 6 or 8 digits with an optional leading "#": 3 digits are doubled,
    // 6 digits are opaque, 8 digits are AARRGGBB. None for anything else.
    static std::optional<QColor> parseHex(const QString &text);

Q_SIGNALS:
    void colorChanged(const QColor &color);

private:
    void pick(const QColor &color);
    void showValue();

    QColor m_color;
    QWidget *m_area;
    QWidget *m_hue;
    QWidget *m_alpha;
    QLabel *m_values;
    QLineEdit *m_hex = nullptr;
};

} // namespace tavrix
