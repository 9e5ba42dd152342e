#pragma once

#include <span>

namespace tavrix {

// One constant row of the built-in catalogue as UTF-8 text.
struct ShortcutCommandRow {
    const char8_t *command;
    const char8_t *description;
};

// Every catalogue row, in catalogue order.
std::span<const ShortcutCommandRow> shortcutCommandRows();

} // namespace tavrix
