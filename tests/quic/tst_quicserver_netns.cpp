// The QUIC server mode seen from a second host on the link (a network
// namespace of its own): by default it listens on loopback alone, so the
// other host's datagrams to port 4433 are refused; a configured address or
// interface is where it listens instead, never every address. In a network
// namespace of the test's own, so port 4433 is free whatever else runs.
#include "TestMain.h"

#include "NetNamespace.h"
#include "PeerHost.h"
#include "QuicTestCerts.h"
#include "zoltQUIC.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

class TestQuicServerNetns : public QObject
{
    Q_OBJECT

    QuicTestCerts m_certs;
    static constexpr int Long = 20000;

    // The local addresses of the UDP sockets on port 4433, from the
    // kernel's table (hex "AABBCCDD" in network order as the table writes it).
    static QStringList boundAddresses()
    {
        QStringList out;
        QFile table(QStringLiteral("/proc/net/udp"));
        if (!table.open(QIODevice::ReadOnly))
            return out;
        const QList<QByteArray> lines = table.readAll().split('\n');
        for (int i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
            if (fields.size() < 2)
                continue;
            const QList<QByteArray> local = fields.at(1).split(':');
            bool ok = false;
            if (local.size() == 2 && local.at(1).toUInt(&ok, 16) == zoltQUIC::Port && ok) {
                const quint32 raw = local.at(0).toUInt(&ok, 16);
                // The table writes the address as the number its bytes in network order make.
                out << QHostAddress(qFromBigEndian(raw)).toString();
            }
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        if (!NetNamespace::skipReason().isEmpty())
            QSKIP(qPrintable(NetNamespace::skipReason()));
        const QString why = PeerHost::setUp();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY2(m_certs.make(), qPrintable(m_certs.error()));
    }

    void listensWhereTheSettingsSay_data()
    {
        QTest::addColumn<QStringList>("listen");
        QTest::addColumn<QString>("bound");    // empty: it does not listen
        QTest::addColumn<bool>("reachable"); // from the other host
        QTest::newRow("default: loopback") << QStringList() << "127.0.0.1" << false;
        QTest::newRow("configured address") << QStringList{"--listen", "10.77.0.1"} << "10.77.0.1" << true;
        QTest::newRow("configured interface") << QStringList{"--listen", "host0"} << "10.77.0.1" << true;
        QTest::newRow("every address refused") << QStringList{"--listen", "0.0.0.0"} << QString() << false;
        QTest::newRow("no such interface") << QStringList{"--listen", "nosuch0"} << QString() << false;
    }

    void listensWhereTheSettingsSay()
    {
        QFETCH(QStringList, listen);
        QFETCH(QString, bound);
        QFETCH(bool, reachable);
        QTemporaryDir dir;
        QProcess host;
        host.setWorkingDirectory(dir.path());
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/quic_serverhost"),
                   QStringList{"--cert", m_certs.serverCert(), "--key", m_certs.serverKey(), "--password",
                               QString::fromLatin1(QuicTestCerts::KeyPassword)}
                       + listen);
        QByteArray out;
        if (bound.isEmpty()) {
            QVERIFY(host.waitForFinished(Long));
            out = host.readAll();
            QVERIFY2(out.contains("No address to listen on") && out.contains("ListenerStart failed"), out.constData());
            QVERIFY(!out.contains("Press Enter"));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT((out += host.readAll()).contains("<<< Press Enter to exit >>>"), Long);
        QCOMPARE(boundAddresses(), QStringList{bound});
        // Nothing listens on the link's address: the other host hears so.
        QCOMPARE(PeerHost::udpRefusedFromThere(PeerHost::localAddress(), zoltQUIC::Port, reachable ? 2000 : Long),
                 !reachable);
        host.write("\n");
        QVERIFY(host.waitForFinished(Long));
    }
};

ORBICON_NETNS_TEST_MAIN(TestQuicServerNetns)
#include "tst_quicserver_netns.moc"
