#pragma once

#include <QApplication>

namespace tavrix {

// The application object. An exception that escapes an event handler would otherwise
// end the process through std::terminate without a word in the error log; here it is
// reported as an uncaught error and the event loop goes on.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace tavrix
