#include "TermContent.h"

#include "FormParts.h"
#include "core/common/const/Encodings.h"
#include "core/controller/hosts_page/AddLogic.h"

#include <QComboBox>

namespace tavrix {

TermContent::TermContent(std::shared_ptr<AddLogic> logic, QWidget *parent)
    : QWidget(parent)
    , m_logic(std::move(logic))
    , m_encodings(new QComboBox)
{
    setObjectName(QStringLiteral("termContent"));
    m_encodings->setObjectName(QStringLiteral("encodingCombo"));
    m_encodings->setPlaceholderText(QStringLiteral("请选择终端编码分组"));
    m_encodings->setMaxVisibleItems(12);
    for (const QString &name : encodings())
        m_encodings->addItem(name, name);
    m_encodings->setCurrentIndex(m_encodings->findData(m_logic->state->encoding.value()));
    connect(m_encodings, &QComboBox::activated, this,
            [this](int index) { m_logic->state->encoding.set(m_encodings->itemData(index).toString()); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(labelledField(QStringLiteral("终端编码"), m_encodings));
    layout->addStretch();
}

} // namespace tavrix
