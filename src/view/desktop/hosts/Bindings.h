#pragma once

#include "core/controller/hosts_page/HostsState.h"

#include <QLineEdit>
#include <QPlainTextEdit>

namespace tavrix {

// Keeps a field and the text it edits in step both ways: the field starts with the text,
// typing writes it, and a change from elsewhere (a prefill) shows in the field.
inline void bindText(QLineEdit *field, TextController &text)
{
    field->setText(text.value());
    QObject::connect(field, &QLineEdit::textChanged, &text, [&text](const QString &typed) { text.set(typed); });
    QObject::connect(&text, &ObservableBase::changed, field, [field, &text] {
        if (field->text() != text.value())
            field->setText(text.value());
    });
}

inline void bindText(QPlainTextEdit *field, TextController &text)
{
    field->setPlainText(text.value());
    QObject::connect(field, &QPlainTextEdit::textChanged, &text, [field, &text] { text.set(field->toPlainText()); });
    QObject::connect(&text, &ObservableBase::changed, field, [field, &text] {
        if (field->toPlainText() != text.value())
            field->setPlainText(text.value());
    });
}

} // namespace tavrix
