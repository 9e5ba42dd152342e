#pragma once

#include "platform/terminal/TerminalController.h"
#include "platform/terminal/TerminalModel.h"
#include "platform/terminal/TerminalTypes.h"
#include "view/desktop/term/widgets/TerminalKeys.h"
#include "view/desktop/term/widgets/TerminalRenderer.h"
#include "view/desktop/term/widgets/TerminalTheme.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tavrix {

// Shows a terminal model and is its keyboard, input method and pointer. While the remote
// program tracks the mouse, clicks, drags and the wheel are its, and Shift with them
// selects here; otherwise a drag, a double click (a word) and a triple click (a line)
// select, and the wheel and Shift+PageUp/PageDown scroll the history. Output is
// painted at most once per frame and only where it changed. Keys go through three
// stages, the first that handles a key ends it: the key-event hook, the shortcut table,
// then the terminal's own key translation; typed text and input-method text go through
// the insert callback to the terminal. While the view has focus no application shortcut
// runs ahead of these stages. The model and controller belong to the tab; the view only
// borrows them.
class TerminalView : public QWidget {
    Q_OBJECT
public:
    // True when the hook handled the event. It sees presses, repeats and releases.
    using KeyEventHook = std::function<bool(QKeyEvent *event)>;
    using TapHook = std::function<void(const QPoint &windowPosition)>;
    using InsertCallback = std::function<void(const QString &text, const QRect &caret, const QRect &globalCaret)>;
    using SelectedTextCallback = std::function<void(const QString &text)>;

    static constexpr QMargins DefaultPadding{20, 10, 8, 10};

    explicit TerminalView(QWidget *parent = nullptr);
    ~TerminalView() override;

    void setTerminal(TerminalModel *model, TerminalController *controller);
    TerminalModel *model() const { return m_model; }
    // A change waits for its frame: the frame timers run.
    bool framePending() const { return m_quietTimer.isActive() || m_capTimer.isActive(); }
    TerminalController *controller() const { return m_controller; }

    void setTheme(const TerminalTheme &theme);
    const TerminalTheme &theme() const { return m_renderer.theme(); }
    void setTextStyle(const TerminalTextStyle &style);
    const TerminalTextStyle &textStyle() const { return m_textStyle; }
    void setPadding(const QMargins &padding);
    QMargins padding() const { return m_padding; }
    // 0 paints no background of its own, so what lies behind the view shows through.
    void setBackgroundOpacity(qreal opacity);
    // Columns and rows of the terminal follow the view's size.
    void setAutoResize(bool on);
    void setAutofocus(bool on) { m_autofocus = on; }

    void setShortcuts(QList<TerminalShortcut> shortcuts) { m_shortcuts = std::move(shortcuts); }
    void setKeyEventHook(KeyEventHook hook) { m_keyHook = std::move(hook); }
    void setPrimaryTapUpHook(TapHook hook) { m_primaryTapUp = std::move(hook); }
    void setSecondaryTapDownHook(TapHook hook) { m_secondaryTapDown = std::move(hook); }
    void setInsertCallback(InsertCallback callback) { m_insert = std::move(callback); }
    void setSelectedTextCallback(SelectedTextCallback callback) { m_selectedText = std::move(callback); }

    QSizeF cellSize() const { return {m_renderer.cellWidth(), m_renderer.cellHeight()}; }
    // Columns and rows that fit into a view of this size.
    QSize gridSizeFor(const QSize &pixels) const;
    // The cell under the cursor, in view and in window coordinates.
    QRect caretRect() const;
    QRect globalCaretRect() const;
    // The cell boundary nearest to a point of the view, as a buffer position.
    TerminalPosition positionAt(const QPoint &point) const;

    int scrollOffset() const { return m_scrollOffset; }
    void scrollToBottom();
    // Scrolls the history by a screenful less one line: up for true.
    void scrollPage(bool up);
    // Text typed or committed: the insert callback sees it first, then the terminal.
    void insertText(const QString &text);

Q_SIGNALS:
    void terminalResized(int cols, int rows);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;

private:
    void handleKey(QKeyEvent *event);
    void onModelUpdated();
    void scheduleFrame();
    void flushFrame();
    void fitTerminal();
    void updateGeometryFromStyle();
    int firstVisibleLine() const;
    QRect rowsRect(int firstRow, int lastRow, int fromCol, int toCol) const;
    QPoint windowPosition(const QPoint &local) const;
    // Pointer handling (TerminalViewMouse.cpp).
    bool reportsMouse(Qt::KeyboardModifiers modifiers) const;
    QPoint cellAt(const QPointF &point) const;
    void reportPointer(const QMouseEvent *event);
    void reportSelection();
    void scrollBy(int lines);
    void selectWordAt(const QPoint &point);
    void selectLineAt(const QPoint &point);

    QPointer<TerminalModel> m_model;
    QPointer<TerminalController> m_controller;
    TerminalRenderer m_renderer;
    TerminalTextStyle m_textStyle;
    QMargins m_padding = DefaultPadding;
    qreal m_backgroundOpacity = 1;
    bool m_autoResize = true;
    bool m_autofocus = true;

    QList<TerminalShortcut> m_shortcuts;
    KeyEventHook m_keyHook;
    TapHook m_primaryTapUp;
    TapHook m_secondaryTapDown;
    InsertCallback m_insert;
    SelectedTextCallback m_selectedText;

    // Frames: a short quiet timer restarted by every change and a cap, so a flood
    // repaints at a steady rate and a single echo shows at once.
    QTimer m_quietTimer;
    QTimer m_capTimer;
    QElapsedTimer m_sinceFrame;
    QRegion m_pending;
    bool m_pendingAll = false;

    int m_scrollOffset = 0; // lines scrolled back from the bottom
    int m_wheelRemainder = 0;
    std::optional<TerminalAnchor> m_pressAnchor;
    QPoint m_pressPoint;
    bool m_dragging = false;
    // Buttons whose press went to the remote program: their release goes there too.
    Qt::MouseButtons m_reportedButtons;
    // A third click this soon after a double click, and this close, selects the line.
    QElapsedTimer m_sinceDoubleClick;
    QPoint m_doubleClickPoint;
    QString m_preedit;
    mutable std::vector<TerminalCell> m_cells;
};

} // namespace tavrix
