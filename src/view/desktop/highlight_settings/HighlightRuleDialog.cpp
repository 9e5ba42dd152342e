/*
 * Builds the form for a highlight rule and stores what was typed. One function serves both uses: a
 * null editing means a new rule, anything else fills the fields from that rule. Confirming makes a
 * fresh model from the fields, hands it to the service in the background and closes the dialog at
 * once. Edits and additions both go through addHighlight and differ only in the id and creation
 * time they carry.
 */
#include "HighlightRuleDialog.h"

#include "core/logic/highlight/HighlightServiceLogic.h"
#include "view/common/DialogHelper.h"
#include "platform/common/Clock.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUuid>
#include <QVBoxLayout>

namespace tavrix {

namespace {

constexpr int DialogWidth = 400;

// Adds a grey caption with its input below it and returns the input. Both widgets are made without
// a parent; the layout, already installed on the content widget, gives them one when they are
// added.
QLineEdit *addField(QVBoxLayout *layout, const QString &label, const QString &text, const QString &name)
{
    auto *caption = new QLabel(label);
    caption->setStyleSheet(QStringLiteral("color: gray;"));
    auto *field = new QLineEdit(text);
    field->setObjectName(name);
    caption->setBuddy(field);
    layout->addWidget(caption);
    layout->addWidget(field);
    layout->addSpacing(6);
    return field;
}

} // namespace

BlurredDialog *showHighlightRuleDialog(std::shared_ptr<HighlightServiceLogic> service,
                                       std::shared_ptr<const HighlightModel> editing)
{
    auto *content = new QWidget;
    content->setObjectName(editing ? QStringLiteral("editHighlightDialog") : QStringLiteral("addHighlightDialog"));
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *title = new QLabel(editing ? QStringLiteral("编辑高亮") : QStringLiteral("添加高亮"));
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.25);
    title->setFont(bold);
    layout->addWidget(title);
    layout->addSpacing(8);

    QLineEdit *name = addField(layout, QStringLiteral("高亮名称"), editing ? editing->name : QString(),
                               QStringLiteral("highlightNameField"));
    QLineEdit *regex = addField(layout, QStringLiteral("高亮正则"), editing ? editing->regex : QString(),
                                QStringLiteral("highlightRegexField"));
    QLineEdit *color = addField(layout, QStringLiteral("高亮颜色（如 #FF5733）"), editing ? editing->color : QString(),
                                QStringLiteral("highlightColorField"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("highlightCancelButton"));
    cancel->setProperty("flat", true);
    auto *confirm = new QPushButton(editing ? QStringLiteral("保存") : QStringLiteral("添加"));
    confirm->setObjectName(QStringLiteral("highlightConfirmButton"));
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    BlurredDialog *dialog = showNewDialog(content, DialogWidth);
    name->setFocus();
    QObject::connect(cancel, &QPushButton::clicked, dialog, &BlurredDialog::closeDialog);
    // The capture copies the shared pointers, so the service and the edited rule live as long as
    // this connection, which ends with the dialog.
    QObject::connect(confirm, &QPushButton::clicked, dialog, [=] {
        // A new object rather than a change to the edited one, which is const and may still be
        // shown by a card.
        auto rule = std::make_shared<HighlightModel>();
        if (editing) {
            rule->id = editing->id;
            rule->createdAt = editing->createdAt;
        } else {
            rule->id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            rule->createdAt = Clock::now();
        }
        rule->name = name->text();
        rule->regex = regex->text();
        rule->color = color->text();
        // The rule is moved into the call, so nothing after this line may use it.
        finishInBackground(editing ? "Saving a highlight rule" : "Adding a highlight rule",
                           service->addHighlight(std::move(rule)));
        dialog->closeDialog();
    });
    return dialog;
}

} // namespace tavrix
