#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QPropertyAnimation;

namespace tavrix {

class AiBubble;
class AiState;
class EventStreamClient;

// The AI chat: the conversation as bubbles over a transparent background and the question
// field under it. A question (typed, or handed over through the AI state by a terminal) is
// posted alone to the account server's "/ai" and its answer streams into a bubble of its
// own, as Markdown. The conversation lives in memory for one run of the program.
class AiPage : public QWidget {
    Q_OBJECT
public:
    struct Message {
        QString role; // "user" or "ai"
        QString message;
    };

    static constexpr int FieldHeight = 45;
    static constexpr int ScrollDelayMs = 100;
    static constexpr int ScrollAnimationMs = 300;
    static constexpr qreal BubbleWidthShare = 0.7;

    explicit AiPage(QWidget *parent = nullptr);
    ~AiPage() override;

    static QString welcomeText();
    // Added under an answer whose stream went past the reader's caps.
    static QString cutOffText();
    // What one event adds to its answer: the data with its first "\n" taken out.
    static QString pieceOf(const QString &data);

    // Appends the question and an empty answer, then posts the question; the answer's
    // events fill that answer alone.
    void sendMessage(const QString &question);

    const QList<Message> &messages() const { return m_messages; }
    QList<AiBubble *> bubbles() const { return m_bubbles; }
    QLineEdit *inputField() const { return m_input; }
    QScrollArea *messageList() const { return m_list; }
    EventStreamClient *client() const { return m_client; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submit();
    void addMessage(const QString &role, const QString &text);
    void appendToAnswer(qsizetype index, const QString &piece);
    // Our own line under what the answer holds: its own paragraph, outside any code block.
    void endAnswerWith(qsizetype index, const QString &line);
    void fitBubbles();
    int bubbleMaxWidth() const;
    void scrollToBottom();

    std::shared_ptr<AiState> m_aiState;
    EventStreamClient *m_client;
    QScrollArea *m_list;
    QWidget *m_content;
    QVBoxLayout *m_column;
    QLineEdit *m_input;
    QPropertyAnimation *m_scroll;
    QPointer<QWidget> m_window;
    QList<Message> m_messages;
    QList<AiBubble *> m_bubbles;
};

} // namespace tavrix
