#pragma once

#include "platform/terminal/TerminalTypes.h"

#include <QByteArrayView>
#include <QObject>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavrix {

// The terminal emulator of one tab: libvterm parses what the remote sends, this keeps
// the scroll-back (screen plus history never more than maxLines lines), the colour
// overlay that highlighting paints on cells, and turns keys, typed text and pastes into
// the bytes the remote expects. It knows neither widgets nor the connection: bytes come
// in through write(), replies and input go out through the output handler, and what
// changed is collected for the view to take once per frame. Owned by the tab.
class TerminalModel : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultMaxLines = 1000;

    // The mouse reports the remote program asked for: none, presses and releases (1000),
    // also moves with a button held (1002), or every move (1003). The encoding it chose
    // (the default or SGR, 1006) is libvterm's to apply.
    enum class MouseTracking { None,
                               Click,
                               Drag,
                               Move };

    using OutputHandler = std::function<void(QByteArrayView bytes)>;
    using ResizeHandler = std::function<void(int cols, int rows, int pixelWidth, int pixelHeight)>;

    explicit TerminalModel(int cols = 80, int rows = 24, int maxLines = DefaultMaxLines,
                           QObject *parent = nullptr);
    ~TerminalModel() override;

    // Output of the remote, UTF-8; a character or sequence split across writes joins.
    void write(QByteArrayView utf8);
    void write(QStringView text);

    // Where replies to queries, key strokes, typed text and pastes go (UTF-8).
    void setOutputHandler(OutputHandler handler);
    // Called after the size changed, so the connection can tell the remote.
    void setResizeHandler(ResizeHandler handler);

    void keyInput(TerminalKey key, TerminalModifiers modifiers = {});
    // One character typed with modifiers: Ctrl and Alt combinations become the control
    // codes and escape prefixes shells expect.
    void charInput(char32_t ch, TerminalModifiers modifiers = {});
    void textInput(QStringView text);
    // Text from the clipboard or the program: inside the bracketed-paste markers when the
    // remote switched that mode on. An end marker inside the text is removed, so pasted
    // text can never end the paste early and run as typed.
    void paste(QStringView text);
    bool bracketedPasteMode() const;

    MouseTracking mouseTracking() const;
    // The pointer over a screen cell, and a button (1 left, 2 middle, 3 right, 4 and 5 the
    // wheel up and down) going down or up where the pointer last was: sent to the remote
    // in the form its tracking mode and encoding ask for; nothing without tracking.
    void mouseMove(int row, int col, TerminalModifiers modifiers = {});
    void mouseButton(int button, bool pressed, TerminalModifiers modifiers = {});

    // On the main screen every line keeps its whole text: lines the terminal wrapped are
    // laid out anew at the new width, in the history and on the screen, and the cursor
    // stays on its character. The alternate screen is cut or padded; its program draws
    // it again.
    void resize(int cols, int rows, int pixelWidth = 0, int pixelHeight = 0);
    int cols() const;
    int rows() const;
    int maxLines() const;
    // Lines of the active buffer: history and screen on the main screen, the screen alone
    // on the alternate screen.
    int lineCount() const;
    int historySize() const;
    bool isAltScreen() const;

    // The cursor on the screen (col, row) and as a buffer position.
    QPoint cursorCell() const;
    TerminalPosition cursorPosition() const;
    bool isCursorVisible() const;
    void setCursor(int col, int row);
    // Empties history and screen and puts the cursor at the top left.
    void clear();

    // Cells of one buffer line, cols() wide. Lines outside the buffer are empty.
    void readLine(int line, std::vector<TerminalCell> &out) const;
    TerminalCell cell(int line, int col) const;
    // The line goes on in the next one: the terminal wrapped it at the right margin.
    bool lineWraps(int line) const;
    TerminalLineText lineText(int line) const;
    // Text of a range: empty cells between characters read as blanks, empty cells at a
    // line's end are left out, lines are joined with "\n" unless the terminal wrapped
    // the first into the second.
    QString text(const TerminalRange &range) const;
    QString bufferText() const;
    // Colours with the overlay applied.
    TerminalColor foreground(int line, int col) const;
    TerminalColor background(int line, int col) const;
    // Paints count cells from col of line with fg and bg. The colours move with the text
    // when it scrolls and stay until the remote writes into those cells again.
    void setCellColors(int line, int col, int count, TerminalColor fg, TerminalColor bg);

    TerminalAnchor anchor(const TerminalPosition &position) const;
    // Where the anchored text is now; nullopt once it has left the buffer or the other
    // screen is active.
    std::optional<TerminalPosition> resolve(const TerminalAnchor &anchor) const;
    // The first position still in the buffer of the anchored text: the anchor's own
    // position, or the start of the buffer once its line has been dropped.
    std::optional<TerminalPosition> resolveClamped(const TerminalAnchor &anchor) const;

    // What changed since the last call.
    TerminalDamage takeDamage();

Q_SIGNALS:
    // Something changed; the view takes the damage when it paints next.
    void updated();
    // Main and alternate screen were switched, or the buffer was cleared.
    void bufferReset();

private:
    void resizeAlternate(int cols, int rows);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace tavrix
