#pragma once

#include <QStringList>

namespace tavrix {

// The 28 terminal character encodings, "utf-8" first, in the order the host dialog offers
// them. Each name is both the label shown and the value stored in a host's encoding; the
// terminal turns it into a codec (platform/codec), treating unknown names as UTF-8. The
// list is made on first use and never changes, so it needs no change notification.
const QStringList &encodings();

} // namespace tavrix
