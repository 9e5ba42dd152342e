#pragma once

#include "view/common/AppContext.h"

#include <QToolButton>
#include <QWidget>

#include <optional>
#include <utility>

namespace tavrix {

// The three caption buttons of the frameless window in a 138 × 30 box: minimise,
// maximise or restore, close. Dark or light style; the middle button shows the window's
// present state.
class CaptionButtons : public QWidget {
    Q_OBJECT
public:
    static constexpr int BoxWidth = CaptionBoxWidth;
    static constexpr int BoxHeight = CaptionBoxHeight;

    explicit CaptionButtons(QWidget *parent);

    void setDarkStyle(bool dark);
    bool darkStyle() const { return m_dark; }
    // Rebuilds the icons from the window's state (maximised or not).
    void refresh();

    QToolButton *minimizeButton() const { return m_minimize; }
    QToolButton *maximizeButton() const { return m_maximize; }
    QToolButton *closeButton() const { return m_close; }

private:
    QToolButton *m_minimize;
    QToolButton *m_maximize;
    QToolButton *m_close;
    bool m_dark = true;
    // The style and state the buttons were last drawn for: the window asks again on every
    // activation, and restyling three buttons each time costs a repaint of them.
    std::optional<std::pair<bool, bool>> m_shown;
};

} // namespace tavrix
