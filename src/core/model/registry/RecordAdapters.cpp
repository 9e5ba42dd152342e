#include "RecordAdapters.h"

#include "core/model/ActiveStatusModelAdapter.h"
#include "core/model/CertificateModelAdapter.h"
#include "core/model/GroupModelAdapter.h"
#include "core/model/HighlightModelAdapter.h"
#include "core/model/HostModelAdapter.h"
#include "core/model/UserModelAdapter.h"
#include "core/model/command/CommandGroupModelAdapter.h"
#include "core/model/command/CommandModelAdapter.h"
#include "core/model/config_models/ConfigItemAdapter.h"
#include "core/model/config_models/ConfigOptionAdapter.h"
#include "core/model/note/NoteGroupModelAdapter.h"
#include "core/model/note/NoteModelAdapter.h"
#include "core/model/tunnel/ForwardModelAdapter.h"
#include "core/storage/AdapterRegistry.h"

namespace tavrix {

namespace {

template<typename... Adapters>
Result<void> registerAll(AdapterRegistry &registry)
{
    Result<void> result;
    // Stops at the first refusal; the fold runs left to right.
    ((result = result ? registry.registerAdapter<Adapters>() : result), ...);
    return result;
}

} // namespace

Result<void> registerRecordAdapters(AdapterRegistry &registry)
{
    return registerAll<HostModelAdapter, GroupModelAdapter, CertificateModelAdapter, UserModelAdapter,
                       CommandModelAdapter, ConfigItemAdapter, ConfigOptionAdapter, CommandGroupModelAdapter,
                       ActiveStatusModelAdapter, HighlightModelAdapter, NoteModelAdapter, NoteGroupModelAdapter,
                       ForwardModelAdapter>(registry);
}

} // namespace tavrix
