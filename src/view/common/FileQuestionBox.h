#pragma once

#include "core/sftp/SftpQuestions.h"
#include "view/common/DialogHelper.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QFontMetrics;
class QLabel;
class QPushButton;

namespace tavrix {

// A question about a file before anything of the user's is replaced, in the window's own
// dialog layer: a heading, the question, the sizes and times of both sides in a small
// table, what the answers do, and one button per answer. The safe answer (keeping what is
// there) is the one primary button and has the keyboard focus, so Enter gives it; Escape,
// the dialog going with its window and every other ending give it too. A tap beside the
// box does not end the question. Names from outside are shown as nameText() makes them.
class FileQuestionBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int Width = 480;

    // One side of the question: the file here or on the server.
    struct Side {
        QString label;
        SftpFileFacts facts;
    };
    struct Question {
        QString title;
        QString text;
        // No sides: no table.
        QList<Side> sides;
        QString notes;
        // Button labels in order; the safe one at safeIndex.
        QStringList answers;
        int safeIndex = 0;
    };

    // Shows the question over the main window; null without one (nobody can be asked).
    static FileQuestionBox *ask(Question question);
    ~FileQuestionBox() override;

    // A name from outside as the questions show it: every control and directional
    // character a visible stand-in, as the SFTP list shows it, and cut in the middle to
    // the width, so its beginning and its extension both stay in view.
    static QString nameText(const QString &name, const QFontMetrics &metrics, int width);
    // The same for a line that has no font to measure with (a window title).
    static QString nameText(const QString &name, int maxCharacters = 60);
    // The width a name in a question's text is cut to.
    static int nameWidth() { return Width - 80; }
    // Gives a button the look of an answer beside the primary one: outlined in the text
    // colour, so a box has one primary button.
    static void makeSecondary(QPushButton *button);
    // "1.50 KB" and "2024-03-08 10:06:00", or "未知".
    static QString sizeText(const SftpFileFacts &facts);
    static QString timeText(const SftpFileFacts &facts);

    const QString &title() const { return m_question.title; }
    QString text() const;
    // The table's rows as shown: side, size, time.
    QList<QStringList> table() const;
    QString notes() const;
    QList<QPushButton *> buttons() const { return m_buttons; }
    QPushButton *button(const QString &label) const;
    int safeIndex() const { return m_question.safeIndex; }
    BlurredDialog *dialog() const { return m_dialog; }

    bool isAnswered() const { return m_answered; }
    // Ends the question with the safe answer, as Escape does.
    void dismiss();

Q_SIGNALS:
    // Exactly once, whichever way the question ends.
    void answered(int index);

private:
    explicit FileQuestionBox(Question question);
    void give(int index);

    Question m_question;
    QLabel *m_text = nullptr;
    QLabel *m_notes = nullptr;
    QList<QList<QLabel *>> m_cells;
    QList<QPushButton *> m_buttons;
    QPointer<BlurredDialog> m_dialog;
    bool m_answered = false;
};

} // namespace tavrix
