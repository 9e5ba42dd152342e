#pragma once

#include <QWidget>

namespace tavrix {

// The picture of an empty snippet list (200 x 200, drawn in the theme's colours) centred
// above its text; the panel and the folder tab show it when they have nothing to list.
class CommandEmptyView : public QWidget {
    Q_OBJECT
public:
    explicit CommandEmptyView(const QString &text, QWidget *parent = nullptr);
};

} // namespace tavrix
