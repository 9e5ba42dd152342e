#include "DefaultShortcutCommands.h"

#include "ShortcutCommandRows.h"

#include <vector>

namespace tavrix {

namespace {

int g_buildCount = 0;

// Owns the records; the list holds pointers into the vector, which is filled once with
// its final size reserved, so the records never move.
struct Catalogue {
    std::vector<ShortcutCommand> records;
    QList<ShortcutCommand *> list;

    Catalogue()
    {
        const auto rows = shortcutCommandRows();
        records.reserve(rows.size());
        list.reserve(qsizetype(rows.size()));
        for (const ShortcutCommandRow &row : rows) {
            records.emplace_back(QString::fromUtf8(row.description),
                                 QString::fromUtf8(row.command));
            list.append(&records.back());
        }
        ++g_buildCount;
    }
};

} // namespace

const QList<ShortcutCommand *> &defaultShortcutCommands()
{
    static Catalogue catalogue;
    return catalogue.list;
}

int detail::defaultShortcutCommandsBuildCount()
{
    return g_buildCount;
}

} // namespace tavrix
