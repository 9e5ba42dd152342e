#pragma once

#include <QWidget>

class QTextEdit;

namespace tavrix {

// One message of the chat: its text rendered as GitHub-flavoured Markdown on a rounded
// bubble, selectable, links shown but never opened. Questions sit on a lighter bubble than
// answers. The bubble is as wide as its text needs, up to the width it is allowed.
class AiBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int Padding = 8;
    static constexpr qreal Radius = 10;
    static constexpr qreal CodeScale = 1.2;

    AiBubble(bool question, QWidget *parent);

    bool isQuestion() const { return m_question; }
    QString markdown() const { return m_markdown; }
    void setMarkdown(const QString &text);
    // The widest the bubble may become; it takes the least width its text needs below that.
    void setMaxWidth(int width);
    QTextEdit *textView() const { return m_view; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void render();
    void fit();

    const bool m_question;
    QString m_markdown;
    QTextEdit *m_view;
    int m_maxWidth = 300;
};

} // namespace tavrix
