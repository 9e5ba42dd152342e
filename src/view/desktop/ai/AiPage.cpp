/*
 * Keeps the conversation as pairs of messages and bubbles and streams each answer into its own
 * bubble. submit() and the observer on the shared AI state both lead to sendMessage(), which
 * appends a question and an empty answer, posts the question and passes the stream's events on
 * with that answer's index. m_messages and m_bubbles grow together in addMessage() and nothing is
 * removed from either, so one index names both a text and its bubble. Widths take a separate path:
 * a resize of the page or of the list's viewport makes fitBubbles() hand every bubble the same
 * limit.
 */
#include "AiPage.h"

#include "AiBubble.h"
#include "core/http/HttpService.h"
#include "core/i18n/Messages.h"
#include "core/logic/ai/AiLogic.h"
#include "core/reactive/ServiceContainer.h"
#include "platform/sse/EventStreamClient.h"
#include "view/common/AppContext.h"

#include <QBoxLayout>
#include <QEvent>
#include <QJsonObject>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

namespace tavrix {

namespace ai_page {

// The small round mark over a bubble: a person on green for a question, a robot on blue
// for an answer.
class RoleBadge : public QWidget {
public:
    // The shapes in paintEvent() use fixed coordinates for a 24 by 24 square: the head starts at
    // 8.5 and is 7 wide, so its centre is at 12, half of Size. A new Size needs new coordinates.
    static constexpr int Size = 24;

    RoleBadge(bool question, QWidget *parent)
        : QWidget(parent)
        , m_question(question)
    {
        setObjectName(question ? QStringLiteral("aiUserBadge") : QStringLiteral("aiRobotBadge"));
        setFixedSize(Size, Size);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_question ? QColor(0x4C, 0xAF, 0x50) : QColor(0x21, 0x96, 0xF3));
        p.drawEllipse(rect());
        p.setBrush(Qt::white);
        if (m_question) {
            p.drawEllipse(QRectF(8.5, 4.5, 7, 7));
            QPainterPath shoulders;
            shoulders.moveTo(5, 19.5);
            // Both control points lie at 12.5, which lifts the middle of the curve to 14.25 (a
            // quarter of 19.5 plus three quarters of 12.5). That leaves a gap below the head,
            // which ends at 11.5.
            shoulders.cubicTo(5, 12.5, 19, 12.5, 19, 19.5);
            shoulders.closeSubpath();
            p.drawPath(shoulders);
        } else {
            p.drawRect(QRectF(11.25, 3.5, 1.5, 3));
            p.drawEllipse(QRectF(10.5, 2.5, 3, 3));
            p.drawRoundedRect(QRectF(5.5, 7, 13, 11), 3, 3);
            // The badge's own blue again, so the eyes and the mouth look cut out of the white
            // head.
            p.setBrush(QColor(0x21, 0x96, 0xF3));
            p.drawEllipse(QRectF(8, 10, 2.6, 2.6));
            p.drawEllipse(QRectF(13.4, 10, 2.6, 2.6));
            p.drawRect(QRectF(9.5, 14.5, 5, 1.2));
        }
    }

private:
    const bool m_question;
};

} // namespace ai_page

AiPage::AiPage(QWidget *parent)
    : QWidget(parent)
    , m_aiState(ServiceContainer::instance().ensure<AiLogic>()->state)
    , m_client(new EventStreamClient(this))
    , m_list(new QScrollArea(this))
    , m_content(new QWidget)
    , m_column(new QVBoxLayout(m_content))
    , m_input(new QLineEdit(this))
    , m_scroll(nullptr)
{
    setObjectName(QStringLiteral("aiPage"));
    setAttribute(Qt::WA_TranslucentBackground);

    m_list->setObjectName(QStringLiteral("aiMessageList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setWidgetResizable(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_list->viewport()->setAutoFillBackground(false);
    m_content->setObjectName(QStringLiteral("aiMessages"));
    m_content->setAutoFillBackground(false);
    m_content->setStyleSheet(QStringLiteral("#aiMessages { background: transparent; }"));
    m_column->setContentsMargins(12, 8, 12, 8);
    m_column->setSpacing(4);
    // This stretch must stay the last item of the column, because addMessage() inserts its rows at
    // count() - 1.
    m_column->addStretch(1);
    // m_content was made without a parent; the scroll area takes ownership of it here.
    m_list->setWidget(m_content);
    // The viewport can change its width while the page keeps its own, for instance when the
    // vertical scroll bar appears, so its resizes are watched too.
    m_list->viewport()->installEventFilter(this);

    m_input->setObjectName(QStringLiteral("aiQuestionField"));
    m_input->setFixedHeight(FieldHeight);
    m_input->setFrame(false);
    m_input->setPlaceholderText(tr_(QStringLiteral("请输入您的问题")));
    m_input->setTextMargins(12, 0, 12, 0);
    m_input->setStyleSheet(QStringLiteral("QLineEdit#aiQuestionField { border: none; border-radius: 0;"
                                          " background: rgba(127, 127, 127, 40); }"));
    connect(m_input, &QLineEdit::returnPressed, this, &AiPage::submit);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_input);

    m_scroll = new QPropertyAnimation(m_list->verticalScrollBar(), "value", this);
    m_scroll->setDuration(ScrollAnimationMs);
    m_scroll->setEasingCurve(QEasingCurve::OutCubic);

    addMessage(QStringLiteral("ai"), welcomeText());

    // The state is shared and may outlive the page; with this as the context, the connection ends
    // with the page. An empty value is skipped, so clearing the question posts nothing.
    connect(&m_aiState->question, &ObservableBase::changed, this, [this] {
        const QString question = m_aiState->question.value();
        if (!question.isEmpty())
            sendMessage(question);
    });
}

AiPage::~AiPage() = default;

QString AiPage::welcomeText()
{
    return QStringLiteral("欢迎使用 Tavrix 大模型！我可以帮您解答问题。");
}

QString AiPage::cutOffText()
{
    return QStringLiteral("（回答过长，已被截断；以上是已收到的部分）");
}

// Only the first newline goes, wherever it stands; later ones are kept because they carry Markdown
// structure. "a\nb\nc" becomes "ab\nc".
QString AiPage::pieceOf(const QString &data)
{
    QString piece = data;
    const qsizetype newline = piece.indexOf(u'\n');
    if (newline >= 0)
        piece.remove(newline, 1);
    return piece;
}

void AiPage::submit()
{
    // Trimming only serves the test for blank input: the question is sent with its spaces as
    // typed, and a blank entry stays in the field.
    const QString text = m_input->text();
    if (text.trimmed().isEmpty())
        return;
    m_input->clear();
    sendMessage(text);
}

void AiPage::sendMessage(const QString &question)
{
    addMessage(QStringLiteral("user"), question);
    addMessage(QStringLiteral("ai"), QString());
    // An index, not a reference, because the list may move its items when another question is
    // added while this answer still streams. With the welcome at 0, the first answer is 2 and the
    // second 4, so two open streams never mix.
    const qsizetype answer = m_messages.size() - 1;
    scrollToBottom();

    HttpService *service = httpService();
    // A missing service and a service without an address both end as an empty URL and take the
    // same way out below.
    const QUrl address = service ? service->addressOf(QStringLiteral("/ai")) : QUrl();
    if (address.isEmpty()) {
        // Nobody to ask: the answer says so at once instead of staying empty.
        endAnswerWith(answer, HttpService::noServerText());
        return;
    }
    EventStream *stream = m_client->post(address, QJsonObject{{QStringLiteral("question"), question}});
    connect(stream, &EventStream::eventArrived, this, [this, answer](const QString &data) {
        appendToAnswer(answer, pieceOf(data));
        scrollToBottom();
    });
    connect(stream, &EventStream::ended, this, [this, answer, stream] {
        // These two endings add a line under whatever has arrived. With any other ending the
        // answer stays as it was streamed, and there is nothing new to scroll to.
        switch (stream->ending()) {
        case EventStream::Ending::CutOff:
            endAnswerWith(answer, cutOffText());
            break;
        case EventStream::Ending::NoAnswer:
            endAnswerWith(answer, HttpService::noAnswerText());
            break;
        default:
            return;
        }
        scrollToBottom();
    });
}

void AiPage::addMessage(const QString &role, const QString &text)
{
    // Any role other than "user" is drawn as an answer, on the left.
    const bool question = role == QLatin1String("user");
    m_messages.append({role, text});

    auto *badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 6, 0, 0);
    auto *bubbleRow = new QHBoxLayout;
    bubbleRow->setContentsMargins(0, 0, 0, 0);
    auto *badge = new ai_page::RoleBadge(question, m_content);
    auto *bubble = new AiBubble(question, m_content);
    bubble->setMarkdown(text);
    bubble->setMaxWidth(bubbleMaxWidth());
    if (question) {
        badgeRow->addStretch(1);
        badgeRow->addWidget(badge);
        bubbleRow->addStretch(1);
        bubbleRow->addWidget(bubble);
    } else {
        badgeRow->addWidget(badge);
        badgeRow->addStretch(1);
        bubbleRow->addWidget(bubble);
        bubbleRow->addStretch(1);
    }
    // Above the stretch that keeps the conversation at the top.
    m_column->insertLayout(m_column->count() - 1, badgeRow);
    // count() is read again because the badge row has just lengthened the column: with only the
    // stretch there, the badge goes to 0 and the bubble to 1.
    m_column->insertLayout(m_column->count() - 1, bubbleRow);
    m_bubbles.append(bubble);
}

void AiPage::appendToAnswer(qsizetype index, const QString &piece)
{
    if (index < 0 || index >= m_messages.size() || piece.isEmpty())
        return;
    Message &message = m_messages[index];
    message.message += piece;
    // The bubble gets the whole text so far, not just the piece, since a piece may end in the
    // middle of a Markdown construct and change how earlier text renders.
    m_bubbles.at(index)->setMarkdown(message.message);
}

void AiPage::endAnswerWith(qsizetype index, const QString &line)
{
    if (index < 0 || index >= m_messages.size())
        return;
    Message &message = m_messages[index];
    QString tail;
    if (!message.message.isEmpty()) {
        // An answer cut inside a fenced code block would swallow the line.
        if (message.message.count(QLatin1String("```")) % 2 != 0)
            tail += QStringLiteral("\n```");
        // The blank line starts a new paragraph. "Hi" becomes "Hi", a blank line, then the line;
        // an answer with one open fence gets the closing fence first; an empty answer becomes the
        // line alone.
        tail += QStringLiteral("\n\n");
    }
    message.message += tail + line;
    m_bubbles.at(index)->setMarkdown(message.message);
}

// The limit is the smaller of 70 % of the window's width and the room between the column's
// margins, but at least 40. In a window 1000 wide the share is 700; a viewport of 380 leaves 380 -
// 12 - 12 = 356, so 356 wins. While the viewport has no usable width yet, the share alone counts.
int AiPage::bubbleMaxWidth() const
{
    const QWidget *frame = window();
    const int share = frame ? int(frame->width() * BubbleWidthShare) : 300;
    const QMargins margins = m_column->contentsMargins();
    const int room = m_list->viewport()->width() - margins.left() - margins.right();
    return std::max(40, room > 0 ? std::min(share, room) : share);
}

void AiPage::fitBubbles()
{
    const int width = bubbleMaxWidth();
    for (AiBubble *bubble : std::as_const(m_bubbles))
        bubble->setMaxWidth(width);
}

void AiPage::scrollToBottom()
{
    // The delay gives the layout time to take in the new text; read at once, maximum() could still
    // be the old one. Pieces arriving quickly leave several timers pending, and each restarts the
    // animation from where the bar stands then.
    QTimer::singleShot(ScrollDelayMs, this, [this] {
        QScrollBar *bar = m_list->verticalScrollBar();
        m_scroll->stop();
        m_scroll->setStartValue(bar->value());
        m_scroll->setEndValue(bar->maximum());
        m_scroll->start();
    });
}

void AiPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitBubbles();
}

bool AiPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        fitBubbles();
    // The resize is only observed, not consumed, so the viewport still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace tavrix
