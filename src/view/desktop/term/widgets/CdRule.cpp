#include "view/desktop/term/widgets/CdRule.h"

#include "platform/terminal/TerminalModel.h"

#include <QRegularExpression>

namespace tavrix {

std::optional<QString> CdRule::argument(const QString &line)
{
    static const QRegularExpression pattern(QStringLiteral("cd\\s*([^\\s]*)"));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> CdRule::target(const QString &argument, const QString &base, const QString &home)
{
    if (argument.startsWith(QLatin1Char('/')))
        return argument;
    if (argument == QLatin1String("~") || argument.startsWith(QLatin1String("~/"))) {
        if (home.isEmpty())
            return std::nullopt;
        QString root = home;
        if (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        const QString rest = argument.mid(1);
        if (root == QLatin1String("/"))
            return rest.isEmpty() ? root : rest;
        return root + rest;
    }
    QString path = base;
    const QStringList parts = argument.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (path == QLatin1String("/"))
                continue;
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            if (slash == 0)
                path = QStringLiteral("/");
            else if (slash > 0)
                path.truncate(slash);
            continue;
        }
        if (!path.endsWith(QLatin1Char('/')))
            path.append(QLatin1Char('/'));
        path.append(part);
    }
    return path;
}

QString CdRule::lastCommandLine(const TerminalModel &model)
{
    const int cols = model.cols();
    for (int line = model.lineCount() - 1; line >= 0; --line) {
        const QString text = model.text(TerminalRange{{line, 0}, {line, cols}}).trimmed();
        if (!text.isEmpty())
            return text;
    }
    return {};
}

} // namespace tavrix
