#pragma once

#include <QString>
#include <QTextDocument>

namespace tavrix::github_markdown {

// The source with what GitHub-flavoured Markdown reads differently from Qt's importer
// made plain to it: a blank line where a table ends at the start of another block (a
// heading, a quote, a list, a fence or a rule right after its last row), and where a
// table starts right under a line of a paragraph (the header row is the table's, the
// line above stays the paragraph's). Nothing else changes.
QString prepared(const QString &source);

// Renders the source into the document as GitHub-flavoured Markdown: the one road the
// notes' preview and the chat's bubbles take.
void setMarkdown(QTextDocument &document, const QString &source, QTextDocument::MarkdownFeatures extra = {});

} // namespace tavrix::github_markdown
