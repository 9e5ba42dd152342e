#pragma once

#include <QWidget>

#include <memory>

class QComboBox;

namespace tavrix {

class AddLogic;

// The "终端设置" tab: the host's terminal character encoding.
class TermContent : public QWidget {
    Q_OBJECT
public:
    explicit TermContent(std::shared_ptr<AddLogic> logic, QWidget *parent = nullptr);

    QComboBox *encodingCombo() const { return m_encodings; }

private:
    std::shared_ptr<AddLogic> m_logic;
    QComboBox *m_encodings;
};

} // namespace tavrix
