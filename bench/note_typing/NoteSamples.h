#pragma once

#include <QString>

namespace tavrix::bench {

// The notes the typing benchmark types into. Markdown: lines of prose, a heading every
// 40 lines, fenced code blocks, lists, bold text and Chinese. Rich text: the stored
// operation list of a document of lines of prose with bold and coloured runs, a heading
// every 40 lines and bullet lists.
QString sampleMarkdown(int lines);
QString sampleRichText(qsizetype textBytes);
// Lines of prose with inline marks and no blank line, one paragraph of about `bytes`.
QString longParagraph(qsizetype bytes);

} // namespace tavrix::bench
