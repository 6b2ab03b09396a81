#include "TestMain.h"

#include "StringCipher.h"

#include <QDir>
#include <QProcess>
#include <QSettings>

namespace {

// The openssl command line with the same key and an all-zero vector.
QByteArray opensslEncrypt(const char *cipher, const QByteArray &key, const QByteArray &plain)
{
    QProcess p;
    p.start(QStringLiteral("openssl"),
            {QStringLiteral("enc"), QString::fromLatin1(cipher), QStringLiteral("-K"), QString::fromLatin1(key.toHex()),
             QStringLiteral("-iv"), QString(32, QLatin1Char('0')), QStringLiteral("-base64"), QStringLiteral("-A")});
    if (!p.waitForStarted())
        return "openssl did not start";
    p.write(plain);
    p.closeWriteChannel();
    p.waitForFinished();
    return p.exitCode() == 0 ? p.readAllStandardOutput().trimmed() : "openssl failed: " + p.readAllStandardError();
}

} // namespace

class TestStringCipher : public QObject
{
    Q_OBJECT
private slots:
    void matchesOpensslAndDecryptsBack_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("passPhrase");
        QTest::addColumn<QByteArray>("opensslCipher");
        QTest::addColumn<int>("cipherBytes");

        const QString builtIn = QStringLiteral("QBot7240");
        QTest::newRow("empty text: one block of padding") << QString("") << builtIn << QByteArray("-aes-128-cbc") << 16;
        QTest::newRow("one character") << QString("a") << builtIn << QByteArray("-aes-128-cbc") << 16;
        QTest::newRow("15 bytes") << QString("rtsp://10.0.0.1") << builtIn << QByteArray("-aes-128-cbc") << 16;
        QTest::newRow("exactly 16 bytes") << QString("rtsp://10.0.0.12") << builtIn << QByteArray("-aes-128-cbc") << 32;
        QTest::newRow("address with user and password")
            << QString("rtsp://admin:pa55word@192.168.1.20/live_st1") << builtIn << QByteArray("-aes-128-cbc") << 48;
        QTest::newRow("non-ASCII text") << QString::fromUtf8("Kamera Büro 会议室") << builtIn << QByteArray("-aes-128-cbc")
                                        << 32;
        QTest::newRow("long text") << QString(1000, QLatin1Char('x')) << builtIn << QByteArray("-aes-128-cbc") << 1008;
        QTest::newRow("17-byte pass phrase is an AES-192 key")
            << QString("rtsp://host/live_st1") << QString("seventeen-bytes!!") << QByteArray("-aes-192-cbc") << 32;
        QTest::newRow("40-byte pass phrase is cut to an AES-256 key")
            << QString("rtsp://host/live_st1") << QString("0123456789012345678901234567890123456789")
            << QByteArray("-aes-256-cbc") << 32;
    }

    void matchesOpensslAndDecryptsBack()
    {
        QFETCH(QString, plain);
        QFETCH(QString, passPhrase);
        QFETCH(QByteArray, opensslCipher);
        QFETCH(int, cipherBytes);

        const QString cipherText = StringCipher::encryptStringWithAES(plain, passPhrase);
        const QByteArray key = StringCipher::keyForPassPhrase(passPhrase);
        QCOMPARE(cipherText.toLatin1(), opensslEncrypt(opensslCipher.constData(), key, plain.toUtf8()));
        QCOMPARE(QByteArray::fromBase64(cipherText.toLatin1()).size(), cipherBytes);
        QVERIFY(!cipherText.contains(QLatin1Char('\n')));
        QCOMPARE(StringCipher::encryptStringWithAES(plain, passPhrase), cipherText);

        QString error = QStringLiteral("unset");
        const QString back = StringCipher::decryptStringWithAES(cipherText, passPhrase, &error);
        QCOMPARE(back, plain);
        QVERIFY(!back.isNull());
        QVERIFY(error.isEmpty());
    }

    void keyIsThePassPhraseZeroPadded()
    {
        QCOMPARE(StringCipher::keyForPassPhrase("QBot7240"), QByteArray("QBot7240") + QByteArray(8, '\0'));
        QCOMPARE(StringCipher::keyForPassPhrase(QString(17, 'k')).size(), 24);
        QCOMPARE(StringCipher::keyForPassPhrase(QString(24, 'k')).size(), 32);
        QCOMPARE(StringCipher::keyForPassPhrase(QString(40, 'k')), QByteArray(32, 'k'));
    }

    void damagedTextFailsClearly_data()
    {
        QTest::addColumn<QString>("cipherText");
        QTest::addColumn<QString>("passPhrase");
        QTest::addColumn<QString>("why");

        const QString good = StringCipher::encryptStringWithAES("rtsp://admin:pw@10.0.0.5/live_st1", "QBot7240");
        QByteArray flipped = QByteArray::fromBase64(good.toLatin1());
        flipped[flipped.size() - 1] = char(flipped.at(flipped.size() - 1) ^ 0x5A);
        const QByteArray notUtf8 = opensslEncrypt("-aes-128-cbc", StringCipher::keyForPassPhrase("QBot7240"),
                                                  QByteArray("\xff\xfe\xfd", 3));

        QTest::newRow("characters outside Base64") << QString("abc$defg") << QString("QBot7240") << QString("Base64");
        QTest::newRow("Base64 with a line break") << good.left(8) + "\n" + good.mid(8) << QString("QBot7240") << QString("Base64");
        QTest::newRow("cut short") << good.left(good.size() - 4) << QString("QBot7240") << QString("blocks");
        QTest::newRow("empty") << QString("") << QString("QBot7240") << QString("Base64");
        QTest::newRow("last byte changed") << QString::fromLatin1(flipped.toBase64()) << QString("QBot7240") << QString("padding");
        QTest::newRow("another pass phrase") << good << QString("Other123") << QString("padding");
        QTest::newRow("decrypts to bytes that are not UTF-8") << QString::fromLatin1(notUtf8) << QString("QBot7240")
                                                              << QString("UTF-8");
    }

    void damagedTextFailsClearly()
    {
        QFETCH(QString, cipherText);
        QFETCH(QString, passPhrase);
        QFETCH(QString, why);
        QString error;
        const QString plain = StringCipher::decryptStringWithAES(cipherText, passPhrase, &error);
        QVERIFY(plain.isNull());
        QVERIFY2(error.contains(why), qPrintable(error));
    }

    void passPhraseIsASettingWithTheBuiltInDefault()
    {
        QCOMPARE(StringCipher::storedAddressPassPhrase(), QStringLiteral("QBot7240"));
        const QString folder = TestEnv::documents() + QStringLiteral("/Zolt/Zolt_Tevo");
        QVERIFY(QDir().mkpath(folder));
        {
            QSettings ini(folder + QStringLiteral("/tevo_setting_info.ini"), QSettings::IniFormat);
            ini.setValue(QStringLiteral("SETTING/rtspUrlPassPhrase"), QStringLiteral("Site-Key-2026"));
        }
        QCOMPARE(StringCipher::storedAddressPassPhrase(), QStringLiteral("Site-Key-2026"));
        QFile::remove(folder + QStringLiteral("/tevo_setting_info.ini"));
        QCOMPARE(StringCipher::storedAddressPassPhrase(), QStringLiteral("QBot7240"));
    }
};

ORBICON_TEST_MAIN(TestStringCipher)
#include "tst_stringcipher.moc"
