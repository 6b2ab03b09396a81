/*
 * Checks that secrets in free text give way to a placeholder while the rest stays readable. A data
 * table pairs each input with the exact text expected back, and one test body runs the rows
 * through maskSecrets(). A second test covers mask(), which takes a bare value with no key around
 * it.
 */
#include "TestMain.h"

#include "SecretMask.h"

class TestSecretMask : public QObject
{
    Q_OBJECT
private slots:
    void masksSecretFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        QTest::newRow("key=value") << "login password=hunter2 ok" << "login password=**** ok";
        QTest::newRow("json") << R"({"accessCode":"1234","name":"cam"})" << R"({"accessCode":"****","name":"cam"})";
        QTest::newRow("colon") << "Pwd: s3cret" << "Pwd: ****";
        QTest::newRow("pairing code in a query") << "pair?VantorPair4Code=8841&ip=1" << "pair?VantorPair4Code=****&ip=1";
        // The bar ends a value here: a is masked on its own, and |secret= survives in front of the
        // second placeholder.
        QTest::newRow("several") << "token=a|secret=b" << "token=****|secret=****";
        QTest::newRow("server id, indented json") << "\"VNTID\": \"vnt-7\",\n" << "\"VNTID\": \"****\",\n";
        QTest::newRow("installation id") << R"({"PcId":"0b7d-11aa","PcName":"desk"})" << R"({"PcId":"****","PcName":"desk"})";
        QTest::newRow("login access code") << "\"AccessCode\": \"OTA2Nw==\"" << "\"AccessCode\": \"****\"";
        QTest::newRow("access code in a server address") << "ws://h:1/AgentSocket?LoginName=pc&AccessCode=9067"
                                                         << "ws://h:1/AgentSocket?LoginName=pc&AccessCode=****";
        QTest::newRow("connect-by-pair code") << "Message received:OrbiconConnectToVNTByPair!2468!x"
                                              << "Message received:OrbiconConnectToVNTByPair!****!x";
        QTest::newRow("nothing secret") << "zoom=3 pan=-10" << "zoom=3 pan=-10";
        // The name ends in "key" but is no secret, so the 5 must come through.
        QTest::newRow("hot key is no key") << "hotkey=5" << "hotkey=5";
    }

    void masksSecretFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        QCOMPARE(SecretMask::maskSecrets(text), masked);
    }

    void maskHidesAnyValue()
    {
        // One character gives the full placeholder, so the result does not show the length. An
        // empty value stays empty.
        QCOMPARE(SecretMask::mask("x"), SecretMask::hidden());
        QCOMPARE(SecretMask::mask(QString()), QString());
    }
};

ORBICON_TEST_MAIN(TestSecretMask)
#include "tst_secretmask.moc"
