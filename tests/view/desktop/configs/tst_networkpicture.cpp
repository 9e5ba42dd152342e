#include "peers/HttpStandIn.h"
#include "view/desktop/configs/components/NetworkPicture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace tavrix;
using namespace tavrix::test;

// A picture from a server that never stops sending, or sends more than a picture may
// be: the transfer ends and the box stays empty.
class TestNetworkPicture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void oversizedPicturesAreStopped_data()
    {
        QTest::addColumn<bool>("endless");
        QTest::newRow("endless body") << true;
        QTest::newRow("declared past the cap") << false;
    }
    void oversizedPicturesAreStopped()
    {
        QFETCH(bool, endless);
        HttpStandIn server;
        QVERIFY(server.start());
        server.setReply("GET", "/logo.png",
                        endless ? HttpCannedReply::endlessBody("\x89PNG", "x", "image/png")
                                : HttpCannedReply::file(QByteArray(NetworkPicture::MaxBytes + 1, 'x'), "image/png"));
        NetworkPicture picture(QSize(40, 40), 4);
        QSignalSpy loaded(&picture, &NetworkPicture::loaded);
        QElapsedTimer clock;
        clock.start();
        picture.load(server.baseUrl() + QStringLiteral("/logo.png"));
        QVERIFY(picture.isLoading());
        // Only a hang is caught here.
        QTRY_VERIFY_WITH_TIMEOUT(!picture.isLoading(), 120000);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(picture.picture().isNull());
    }
};

QTEST_MAIN(TestNetworkPicture)
#include "tst_networkpicture.moc"
