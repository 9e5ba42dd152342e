#include "platform/codec/CodecLog.h"

Q_LOGGING_CATEGORY(lcCodec, "tavrix.codec")
