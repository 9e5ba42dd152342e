#pragma once

#include "platform/common/Result.h"

namespace tavrix {

class AdapterRegistry;

// Registers the storage adapters of the thirteen stored record types under their type ids
// (0 to 4 and 6 to 13; 5 is not used). Start-up calls it once, before any box is read;
// it fails on the first adapter the registry refuses (a type id taken twice).
Result<void> registerRecordAdapters(AdapterRegistry &registry);

} // namespace tavrix
