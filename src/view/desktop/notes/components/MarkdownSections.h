#pragma once

#include <QString>
#include <QStringList>

namespace tavrix::markdown_sections {

// Cuts a Markdown source into pieces that render alone exactly as they do together, so a
// long note is rendered again only where it changed. A piece starts at an ATX heading in
// the first column that no fenced code, HTML block or table row runs into; joined by "\n"
// the pieces give the source back. A source that defines link references (a link may use
// a definition far away) stays one piece.
QStringList split(const QString &source);

} // namespace tavrix::markdown_sections
