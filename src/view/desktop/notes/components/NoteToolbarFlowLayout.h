#pragma once

#include <QLayout>

#include <vector>

namespace tavrix {

// Lays its items out in rows that wrap as the width requires, each row centred, with the
// same gap between items and between rows. The rich-text toolbar's buttons sit in one.
class NoteToolbarFlowLayout : public QLayout {
public:
    explicit NoteToolbarFlowLayout(QWidget *parent = nullptr, int gap = 4);
    ~NoteToolbarFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

    int gap() const { return m_gap; }

private:
    // Lays out (or only measures) within the rectangle; gives the height used.
    int arrange(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace tavrix
