#include "ShortcutIntents.h"

namespace tavrix {

namespace {

template<typename T>
constexpr const char *className();
template<>
constexpr const char *className<OpenHelpIntent>() { return "OpenHelpIntent"; }
template<>
constexpr const char *className<CopyIntent>() { return "CopyIntent"; }
template<>
constexpr const char *className<PasteIntent>() { return "PasteIntent"; }
template<>
constexpr const char *className<AllSelectIntent>() { return "AllSelectIntent"; }
template<>
constexpr const char *className<AiIntent>() { return "AiIntent"; }
template<>
constexpr const char *className<CopyTermIntent>() { return "CopyTermIntent"; }
template<>
constexpr const char *className<NextTermIntent>() { return "NextTermIntent"; }
template<>
constexpr const char *className<PreviousTermIntent>() { return "PreviousTermIntent"; }
template<>
constexpr const char *className<CloseTermIntent>() { return "CloseTermIntent"; }
template<>
constexpr const char *className<FontAddIntent>() { return "FontAddIntent"; }
template<>
constexpr const char *className<FontMiniIntent>() { return "FontMiniIntent"; }

} // namespace

QString intentClassName(const ShortcutIntent &intent)
{
    return std::visit([](const auto &i) { return QString::fromLatin1(className<std::decay_t<decltype(i)>>()); },
                      intent);
}

} // namespace tavrix
