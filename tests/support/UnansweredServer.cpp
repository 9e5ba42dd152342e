#include "UnansweredServer.h"

#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTest>

namespace tavrix::test {

void addUnansweredServerRows()
{
    QTest::addColumn<bool>("configured");
    QTest::newRow("no server set") << false;
    QTest::newRow("connection refused") << true;
}

bool pointAtUnansweredServer(bool configured)
{
    if (!configured) {
        qunsetenv("TAVRIX_SERVER_URL");
        return true;
    }
    // A port that was free a moment ago: closed again, so a connection to it is refused.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return false;
    const quint16 closed = probe.serverPort();
    probe.close();
    qputenv("TAVRIX_SERVER_URL", QStringLiteral("http://127.0.0.1:%1").arg(closed).toUtf8());
    return true;
}

} // namespace tavrix::test
