#pragma once

#include <QString>

#include <variant>

namespace tavrix {

// What a terminal key binding asks for. Each intent only names its action; TermActions
// carries it out on the tab whose view the key was pressed in.
struct OpenHelpIntent {
    friend bool operator==(OpenHelpIntent, OpenHelpIntent) = default;
};
struct CopyIntent {
    friend bool operator==(CopyIntent, CopyIntent) = default;
};
struct PasteIntent {
    friend bool operator==(PasteIntent, PasteIntent) = default;
};
struct AllSelectIntent {
    friend bool operator==(AllSelectIntent, AllSelectIntent) = default;
};
struct AiIntent {
    friend bool operator==(AiIntent, AiIntent) = default;
};
struct CopyTermIntent {
    friend bool operator==(CopyTermIntent, CopyTermIntent) = default;
};
struct NextTermIntent {
    friend bool operator==(NextTermIntent, NextTermIntent) = default;
};
struct PreviousTermIntent {
    friend bool operator==(PreviousTermIntent, PreviousTermIntent) = default;
};
struct CloseTermIntent {
    friend bool operator==(CloseTermIntent, CloseTermIntent) = default;
};
struct FontAddIntent {
    friend bool operator==(FontAddIntent, FontAddIntent) = default;
};
struct FontMiniIntent {
    friend bool operator==(FontMiniIntent, FontMiniIntent) = default;
};

using ShortcutIntent = std::variant<OpenHelpIntent, CopyIntent, PasteIntent, AllSelectIntent, AiIntent,
                                    CopyTermIntent, NextTermIntent, PreviousTermIntent, CloseTermIntent,
                                    FontAddIntent, FontMiniIntent>;

// The intent's class name, as the console shows it when the action runs ("CopyIntent").
QString intentClassName(const ShortcutIntent &intent);

} // namespace tavrix
