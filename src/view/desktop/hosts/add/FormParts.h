#pragma once

#include <QLabel>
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

} // namespace tavrix
