#pragma once

#include <QTextBrowser>

namespace tavrix {

// The rendered side of the Markdown editor: GitHub-flavoured Markdown with emoji
// shortcodes, 16 px of room inside, selectable, styled from the theme. Links in it are
// only text: a click follows nothing and opens nothing.
class MarkdownPreview : public QTextBrowser {
    Q_OBJECT
public:
    explicit MarkdownPreview(QWidget *parent = nullptr);

    // Renders the source anew.
    void render(const QString &markdown);

private:
    void applyTheme();
    void shadeCode();
};

} // namespace tavrix
