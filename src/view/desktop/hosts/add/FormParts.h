#pragma once

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace tavrix {

// A field with its label above it, the way every form of the host dialog lays them out.
inline QWidget *labelledField(const QString &label, QWidget *field)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto *caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("color: gray;"));
    layout->addWidget(caption);
    layout->addWidget(field);
    return box;
}

// A bold section title.
inline QLabel *sectionTitle(const QString &text)
{
    auto *title = new QLabel(text);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    return title;
}

// The frame of a managed list (groups, certificates): a section title with its add button
// at the right, and below it the rows of `list` in a scroll area that lets the dialog's
// background show through.
inline void layOutManagedList(QWidget *owner, const QString &title, QWidget *addButton, QVBoxLayout *list)
{
    auto *head = new QHBoxLayout;
    head->addWidget(sectionTitle(title));
    head->addStretch();
    head->addWidget(addButton);

    auto *listBox = new QWidget;
    auto *listOuter = new QVBoxLayout(listBox);
    listOuter->setContentsMargins(0, 0, 8, 0);
    list->setSpacing(4);
    listOuter->addLayout(list);
    listOuter->addStretch();
    auto *scroll = new QScrollArea;
    scroll->setFocusPolicy(Qt::NoFocus); // no stop of its own between the rows' buttons
    scroll->setWidget(listBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget made the list paint its own (light) background; the dialog's shows through.
    listBox->setAutoFillBackground(false);

    auto *layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(head);
    layout->addWidget(scroll, 1);
}

} // namespace tavrix
