// The RTSP source dialog (offscreen): the address it announces and stores,
// the fields it fills back, the stored password, and an address with an
// account that opens on the tests' RTSP source.
#include "TestMain.h"

#include "IfRemoteStream.h"
#include "IniSettings.h"
#include "RtspAddress.h"
#include "RtspTestServer.h"
#include "StoredPasswordCipher.h"
#include "StreamPathSetting.h"
#include "UiVStreamDialog.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {
QLineEdit *edit(QDialog &dialog, const char *name) { return dialog.findChild<QLineEdit *>(QLatin1String(name)); }

QByteArray settingsFileBytes()
{
    QFile file(IniSettings::filePath(QStringLiteral("tevo_setting_info")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Fills the dialog, confirms it; the address it announced.
QString confirm(const QString &ip, const QString &account, const QString &password)
{
    UiVStreamDialog dialog;
    QSignalSpy spy(&dialog, &UiVStreamDialog::setStreamURL);
    edit(dialog, "ipLineEdit")->setText(ip);
    edit(dialog, "accountLineEdit")->setText(account);
    edit(dialog, "passwdLineEdit")->setText(password);
    dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    if (spy.count() != 1 || spy.first().at(1).toBool())
        return QStringLiteral("(not announced once as typed)");
    return spy.first().first().toString();
}
} // namespace

class TestVStreamDialog : public QObject
{
    Q_OBJECT
private slots:
    void init() { QFile::remove(IniSettings::filePath(QStringLiteral("tevo_setting_info"))); }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("text");
        QTest::newRow("cancel") << "cancelButton" << QRect(270, 170, 100, 35) << "Cancel";
        QTest::newRow("ok") << "okButton" << QRect(153, 170, 100, 35) << "OK";
        QTest::newRow("ip label") << "label" << QRect(20, 22, 100, 26) << "IP";
        QTest::newRow("ip") << "ipLineEdit" << QRect(120, 20, 250, 26) << "";
        QTest::newRow("account label") << "label_2" << QRect(20, 70, 100, 26) << "Account";
        QTest::newRow("account") << "accountLineEdit" << QRect(120, 70, 250, 26) << "";
        QTest::newRow("password label") << "label_3" << QRect(20, 122, 100, 26) << "Password";
        QTest::newRow("password") << "passwdLineEdit" << QRect(120, 120, 250, 26) << "";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        UiVStreamDialog dialog;
        QWidget *widget = dialog.findChild<QWidget *>(name);
        QVERIFY(widget);
        QCOMPARE(widget->geometry(), geometry);
        QCOMPARE(widget->font().family(), QStringLiteral("Arial"));
        const QString shown = widget->property("text").toString();
        QCOMPARE(shown, text);
        QCOMPARE(dialog.size(), QSize(397, 221));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
        QCOMPARE(dialog.windowModality(), Qt::WindowModal);
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(edit(dialog, "passwdLineEdit")->echoMode(), QLineEdit::Password);
    }

    void confirmAnnouncesStoresAndFillsBack_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ipBack");
        QTest::addColumn<QString>("passwordBack");
        QTest::newRow("account and password") << "192.168.1.20" << "admin" << "secret"
                                              << "rtsp://admin:secret@192.168.1.20/live_st1" << "192.168.1.20"
                                              << "secret";
        QTest::newRow("no account: password ignored") << "192.168.1.20" << "" << "secret"
                                                      << "rtsp://192.168.1.20/live_st1" << "192.168.1.20" << "";
        QTest::newRow("account, empty password") << "10.0.0.9:554" << "admin" << ""
                                                 << "rtsp://admin:@10.0.0.9:554/live_st1" << "10.0.0.9:554" << "";
        QTest::newRow("separators in the password") << "10.0.0.9" << "ad:min" << "p@ss:w/rd"
                                                    << "rtsp://ad%3Amin:p%40ss%3Aw%2Frd@10.0.0.9/live_st1"
                                                    << "10.0.0.9" << "p@ss:w/rd";
        QTest::newRow("placeholders stay text") << "10.0.0.9" << "%2" << "%1%3"
                                                << "rtsp://%252:%251%253@10.0.0.9/live_st1" << "10.0.0.9" << "%1%3";
        QTest::newRow("empty IP") << "" << "" << "" << "rtsp:///live_st1" << "" << "";
    }
    void confirmAnnouncesStoresAndFillsBack()
    {
        QFETCH(QString, ip);
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(QString, ipBack);
        QFETCH(QString, passwordBack);
        QCOMPARE(confirm(ip, account, password), address);
        QCOMPARE(StreamPathSetting::read(), address);
        if (!passwordBack.isEmpty()) {
            const QByteArray file = settingsFileBytes();
            QVERIFY(!file.isEmpty());
            QVERIFY2(!file.contains(password.toUtf8()) && !file.contains(address.toUtf8()), file.constData());
        }
        UiVStreamDialog reopened;
        QCOMPARE(edit(reopened, "ipLineEdit")->text(), ipBack);
        QCOMPARE(edit(reopened, "accountLineEdit")->text(), account);
        QCOMPARE(edit(reopened, "passwdLineEdit")->text(), passwordBack);
    }

    void cancelStoresNothing()
    {
        UiVStreamDialog dialog;
        QSignalSpy spy(&dialog, &UiVStreamDialog::setStreamURL);
        edit(dialog, "ipLineEdit")->setText(QStringLiteral("10.1.1.1"));
        dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
        QCOMPARE(spy.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(StreamPathSetting::read(), QString());
    }

    // Addresses stored by hand or by an earlier version, in clear.
    void storedAddressFields_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::newRow("clear account and password") << "rtsp://admin:secret@10.0.0.5/live_st1" << "10.0.0.5" << "admin"
                                                    << "secret";
        QTest::newRow("@ without :") << "rtsp://admin@10.0.0.5/live_st1" << "10.0.0.5" << "admin" << "";
        QTest::newRow("no account") << "rtsp://10.0.0.5/live_st1" << "10.0.0.5" << "" << "";
        QTest::newRow("host only") << "rtsp://10.0.0.5" << "10.0.0.5" << "" << "";
        QTest::newRow("no /") << "10.0.0.5" << "" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void storedAddressFields()
    {
        QFETCH(QString, stored);
        QFETCH(QString, ip);
        QFETCH(QString, account);
        QFETCH(QString, password);
        IniSettings().setValue(QStringLiteral("tevo_setting_info"), QStringLiteral("SETTING"),
                               QStringLiteral("vStreamPath"), stored);
        UiVStreamDialog dialog;
        QCOMPARE(edit(dialog, "ipLineEdit")->text(), ip);
        QCOMPARE(edit(dialog, "accountLineEdit")->text(), account);
        QCOMPARE(edit(dialog, "passwdLineEdit")->text(), password);
    }

    void anAccountWithSeparatorsOpens()
    {
        RtspTestServer server;
        QVERIFY(server.start({"--size", "320x240", "--frames", "100000", "--user", "admin", "--password", "p@ss:w/rd"}));
        const QString address =
            confirm(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("admin"), QStringLiteral("p@ss:w/rd"));
        IfRemoteStream stream(nullptr, 0, 0);
        QCOMPARE(stream.checkStream(address), 0);
        // And a wrong password does not.
        const QString wrong =
            confirm(QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("admin"), QStringLiteral("p@ss:w"));
        QVERIFY(stream.checkStream(wrong) < 0);
    }
};

ORBICON_TEST_MAIN_GUI(TestVStreamDialog)
#include "tst_vstreamdialog.moc"
