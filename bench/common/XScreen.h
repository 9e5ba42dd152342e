#pragma once

#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace tavrix::bench {

// The X display the measured program draws on, seen from outside the program: key presses
// and clicks sent through XTest, as a user's would arrive, and every change of the screen
// reported by XDamage on the root window, with the time it was read. Pictures of a region
// are read with XGetImage and compared by a hash of their pixels.
class XScreen {
public:
    // Opens $DISPLAY; false when it cannot or the server lacks XTest or Damage.
    bool open();
    ~XScreen();

    // Monotonic nanoseconds, the clock of every time this class gives.
    static std::int64_t now();

    // A top-level window of that size mapped since the last call, waited for until
    // the deadline; its place on the screen.
    std::optional<QRect> waitForWindow(QSize size, std::int64_t deadline);

    struct Change {
        QRect area; // in screen coordinates
        std::int64_t at;
    };
    // The next screen change that touches the region, waited for until the deadline.
    std::optional<Change> nextChange(const QRect &region, std::int64_t deadline);
    // Waits until the region has not changed for quietMs (or the deadline passed); the
    // time of the last change seen, or 0 for none.
    std::int64_t settle(const QRect &region, int quietMs, std::int64_t deadline);
    // Forgets the changes reported so far.
    void drain();

    // A hash of the region's pixels as the server holds them now.
    std::uint64_t picture(const QRect &region);
    // Saves the region as a binary PPM file (for a look at what was measured).
    bool savePicture(const QRect &region, const char *path);

    // Key presses by key symbol name ("a", "BackSpace", "Return"), sent and flushed.
    void key(const char *keysym);
    void click(QPoint at);

private:
    struct Private;
    Private *d = nullptr;
};

} // namespace tavrix::bench
