#pragma once

#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace tavrix::test {

// Closes the main window as a user does and answers the quit confirmation with its OK
// button; false when the confirmation did not show.
inline bool closeThroughConfirmation(QWidget *home)
{
    home->close();
    QPushButton *confirm = nullptr;
    if (!QTest::qWaitFor([&] { return (confirm = home->findChild<QPushButton *>(QStringLiteral("closeConfirmOk"))) != nullptr; },
                         10000))
        return false;
    confirm->click();
    return true;
}

} // namespace tavrix::test
