#pragma once

// What a screen of the Chinese program shows, and the English words that used to slip
// into such screens: the tests of each area scan their dialogs with these.

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace tavrix::test {

// Every word the widget and everything in it can show: texts, placeholders, tips, titles,
// the items of lists and the actions' texts, hidden parts included.
inline QStringList wordsOf(const QWidget *root)
{
    QStringList words;
    const auto add = [&words](const QString &text) {
        if (!text.isEmpty())
            words << text;
    };
    QList<const QWidget *> widgets{root};
    for (const QWidget *child : root->findChildren<QWidget *>())
        widgets << child;
    for (const QWidget *w : widgets) {
        add(w->toolTip());
        add(w->windowTitle());
        add(w->accessibleName());
        if (const auto *label = qobject_cast<const QLabel *>(w))
            add(label->text());
        if (const auto *button = qobject_cast<const QAbstractButton *>(w))
            add(button->text());
        if (const auto *line = qobject_cast<const QLineEdit *>(w))
            add(line->placeholderText());
        if (const auto *plain = qobject_cast<const QPlainTextEdit *>(w))
            add(plain->placeholderText());
        if (const auto *combo = qobject_cast<const QComboBox *>(w)) {
            add(combo->placeholderText());
            for (int i = 0; i < combo->count(); ++i)
                add(combo->itemText(i));
        }
        for (const QAction *action : w->actions()) {
            add(action->text());
            add(action->toolTip());
        }
    }
    return words;
}

// The words of that list that are English left in a Chinese screen.
inline QStringList englishIn(const QStringList &words)
{
    static const QRegularExpression english(QStringLiteral("\\b(Password|Success|Cancel|OK)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList found;
    for (const QString &word : words) {
        if (english.match(word).hasMatch())
            found << word;
    }
    return found;
}

} // namespace tavrix::test
