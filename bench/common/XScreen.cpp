/*
 * Drives an X display and times what it shows, over a single Xlib connection that open must set up
 * before the waiting, reading and input methods run. The waits share one event queue: nextChange
 * picks out damage, and window mappings met by it or by drain are stored in d->mapped for a later
 * waitForWindow. Quiet is detected by repeated nextChange calls. Deadlines are compared with now,
 * so callers must compute them from that clock.
 */
#include "XScreen.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <ctime>
#include <poll.h>

// Xlib's macros (None, Bool, Status) stay in this file, after every Qt header.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XTest.h>

namespace tavrix::bench {

struct XScreen::Private {
    Display *display = nullptr;
    Window root = 0;
    Damage damage = 0;
    // First event number the server gave the Damage extension; XDamageNotify is added to it.
    int damageEvent = 0;
    // Top-level windows mapped and not yet asked for.
    std::vector<Window> mapped;
};

namespace {

QRect toRect(const XRectangle &r)
{
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

std::int64_t XScreen::now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

bool XScreen::open()
{
    // Set before the checks, so that after an early return the destructor still finds and closes
    // what was opened.
    d = new Private;
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d->display, &event, &error, &major, &minor))
        return false;
    if (!XDamageQueryExtension(d->display, &d->damageEvent, &error))
        return false;
    d->root = DefaultRootWindow(d->display);
    // Damage on the root window reports drawing into every window on the screen.
    d->damage = XDamageCreate(d->display, d->root, XDamageReportRawRectangles);
    XSelectInput(d->display, d->root, SubstructureNotifyMask);
    // The round trip puts the damage object and the event selection in force before the caller
    // starts a program whose first window must not be missed.
    XSync(d->display, False);
    return true;
}

XScreen::~XScreen()
{
    if (d && d->display) {
        if (d->damage)
            XDamageDestroy(d->display, d->damage);
        XCloseDisplay(d->display);
    }
    delete d;
}

namespace {

// Waits for the connection to have something to read, at most until the deadline.
bool waitReadable(Display *display, std::int64_t deadline)
{
    for (;;) {
        // XPending comes before poll because it sends buffered requests and counts events Xlib has
        // already read off the socket, which poll would not see.
        if (XPending(display) > 0)
            return true;
        const std::int64_t left = deadline - XScreen::now();
        if (left <= 0)
            return false;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        // Rounded up to a whole millisecond, so a rest of 0.4 ms sleeps 1 ms instead of spinning
        // on a zero timeout; after at most 1 s the deadline is looked at again.
        poll(&fd, 1, int(std::min<std::int64_t>(left / 1000000 + 1, 1000)));
    }
}

} // namespace

std::optional<QRect> XScreen::waitForWindow(QSize size, std::int64_t deadline)
{
    for (;;) {
        while (!d->mapped.empty()) {
            const Window window = d->mapped.back();
            d->mapped.pop_back();
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(d->display, window, &attributes))
                continue;
            if (attributes.width == size.width() && attributes.height == size.height()) {
                int x = 0, y = 0;
                Window child = 0;
                XTranslateCoordinates(d->display, window, d->root, 0, 0, &x, &y, &child);
                return QRect(x, y, attributes.width, attributes.height);
            }
        }
        if (!waitReadable(d->display, deadline))
            return std::nullopt;
        // Damage read here is discarded; a later nextChange reports just what is still unread.
        while (XPending(d->display) > 0) {
            XEvent event;
            XNextEvent(d->display, &event);
            if (event.type == MapNotify && event.xmap.event == d->root)
                d->mapped.push_back(event.xmap.window);
        }
    }
}

std::optional<XScreen::Change> XScreen::nextChange(const QRect &region, std::int64_t deadline)
{
    for (;;) {
        if (!waitReadable(d->display, deadline))
            return std::nullopt;
        while (XPending(d->display) > 0) {
            XEvent event;
            XNextEvent(d->display, &event);
            const std::int64_t at = now();
            if (event.type == MapNotify && event.xmap.event == d->root) {
                d->mapped.push_back(event.xmap.window);
                continue;
            }
            if (event.type != d->damageEvent + XDamageNotify)
                continue;
            const auto *damage = reinterpret_cast<const XDamageNotifyEvent *>(&event);
            const QRect area = toRect(damage->area);
            // Returning here leaves the remaining events queued for the next call, so a burst is
            // delivered one rectangle at a time.
            if (area.intersects(region))
                return Change{area, at};
        }
        // The region the server keeps for the damage object would grow without end.
        XDamageSubtract(d->display, d->damage, 0, 0);
    }
}

std::int64_t XScreen::settle(const QRect &region, int quietMs, std::int64_t deadline)
{
    std::int64_t last = 0;
    for (;;) {
        // Each change starts the quiet span anew: with quietMs 250 and changes at 0, 100 and 200
        // ms, the wait ends near 450 and the time of the 200 ms change is returned.
        const std::int64_t quietUntil = std::min(deadline, now() + std::int64_t(quietMs) * 1000000);
        const std::optional<Change> change = nextChange(region, quietUntil);
        if (!change)
            return last;
        last = change->at;
    }
}

void XScreen::drain()
{
    // Waits until the server has handled the requests sent so far, so that events they caused are
    // in the queue to be thrown away.
    XSync(d->display, False);
    while (XPending(d->display) > 0) {
        XEvent event;
        XNextEvent(d->display, &event);
        if (event.type == MapNotify && event.xmap.event == d->root)
            d->mapped.push_back(event.xmap.window);
    }
    XDamageSubtract(d->display, d->damage, 0, 0);
}

namespace {

XImage *readImage(Display *display, Window root, const QRect &region)
{
    return XGetImage(display, root, region.x(), region.y(), unsigned(region.width()), unsigned(region.height()),
                     AllPlanes, ZPixmap);
}

} // namespace

std::uint64_t XScreen::picture(const QRect &region)
{
    XImage *image = readImage(d->display, d->root, region);
    if (!image)
        return 0;
    // FNV-1a over the rows; the padding at the end of each row is left out.
    std::uint64_t hash = 1469598103934665603ull;
    // 700 pixels at 32 bits make 2800 bytes, while bytes_per_line may be longer.
    const int rowBytes = region.width() * image->bits_per_pixel / 8;
    for (int y = 0; y < image->height; ++y) {
        const auto *row = reinterpret_cast<const unsigned char *>(image->data + std::ptrdiff_t(y) * image->bytes_per_line);
        for (int i = 0; i < rowBytes; ++i) {
            hash ^= row[i];
            hash *= 1099511628211ull;
        }
    }
    XDestroyImage(image);
    return hash;
}

bool XScreen::savePicture(const QRect &region, const char *path)
{
    XImage *image = readImage(d->display, d->root, region);
    if (!image)
        return false;
    FILE *file = std::fopen(path, "wb");
    if (!file) {
        XDestroyImage(image);
        return false;
    }
    std::fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The fixed shifts fit masks of FF0000, FF00 and FF: pixel 336699 (hex) gives the
            // bytes 33, 66 and 99.
            const unsigned char rgb[3] = {static_cast<unsigned char>((pixel & image->red_mask) >> 16),
                                          static_cast<unsigned char>((pixel & image->green_mask) >> 8),
                                          static_cast<unsigned char>(pixel & image->blue_mask)};
            std::fwrite(rgb, 1, 3, file);
        }
    }
    std::fclose(file);
    XDestroyImage(image);
    return true;
}

void XScreen::key(const char *keysym)
{
    // A key code carries no modifier, so a symbol that needs Shift arrives as the key's unshifted
    // one.
    const KeyCode code = XKeysymToKeycode(d->display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(d->display, code, True, CurrentTime);
    XTestFakeKeyEvent(d->display, code, False, CurrentTime);
    // Without the flush the events could wait in Xlib's buffer, and a caller's timing would
    // include that wait.
    XFlush(d->display);
}

void XScreen::click(QPoint at)
{
    // The pointer moves first because a button event goes to the window under it; -1 keeps its
    // current screen.
    XTestFakeMotionEvent(d->display, -1, at.x(), at.y(), CurrentTime);
    XTestFakeButtonEvent(d->display, 1, True, CurrentTime);
    XTestFakeButtonEvent(d->display, 1, False, CurrentTime);
    XFlush(d->display);
}

} // namespace tavrix::bench
