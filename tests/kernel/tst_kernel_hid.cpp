#include "TestMain.h"

#include "GadgetProcess.h"
#include "KernelGuest.h"
#include "UsbNodes.h"

#include <QTemporaryDir>

#include <cerrno>
#include <poll.h>

namespace {

// A speakerphone of the maker with two HID interfaces (the second its own
// USB device) and scripted replies; other reports come back as echoes.
const QByteArray kWorld = R"({ "devices": [
  { "vendorId": "0x34a1", "productId": "0x0201", "serialNumber": "SPK1", "modelName": "HALO80",
    "locationId": "0x14200000",
    "hid": { "interfaces": [ { "product": "Zolt K27" }, { "productId": "0x0202", "product": "Zolt K27 Audio" } ],
             "replies": [ { "request": "08 11 2c", "reply": [ "09 11 2c 01", "09 11 2c 02" ] },
                          { "request": "08 12", "interface": 1, "reply": "09 12 aa" } ],
             "echo": true } } ] })";

QByteArray report(const char *hex) { return QByteArray::fromHex(hex).leftJustified(512, '\0'); }

// Writes one output report and reads `count` input reports (empty entries
// where none came).
QList<QByteArray> exchange(int fd, const QByteArray &out, int count)
{
    QList<QByteArray> in;
    if (::write(fd, out.constData(), size_t(out.size())) != out.size())
        return in;
    for (int i = 0; i < count; ++i) {
        pollfd p { fd, POLLIN, 0 };
        QByteArray buf(512, 0);
        const ssize_t n = ::poll(&p, 1, 60000) == 1 ? ::read(fd, buf.data(), size_t(buf.size())) : 0;
        in << buf.left(int(qMax<ssize_t>(0, n)));
    }
    return in;
}

} // namespace

// A HID-only device of the world on hidraw: identity, the scripted
// responder's answers, and the echo of a report no rule takes.
class TestKernelHid : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    GadgetProcess m_gadget;

private slots:
    void initTestCase()
    {
        ORBICON_SKIP_IF(KernelGuest::skipReason());
        QVERIFY(m_dir.isValid());
    }

    void interfaces_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("productId");
        QTest::addColumn<QString>("product");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<QByteArray>("unscripted");
        QTest::newRow("first") << 0 << 0x0201 << "Zolt K27" << report("08112c")
                               << QList<QByteArray>{ report("09112c01"), report("09112c02") } << report("081255");
        QTest::newRow("second") << 1 << 0x0202 << "Zolt K27 Audio" << report("0812")
                                << QList<QByteArray>{ report("0912aa") } << report("081377");
    }
    void interfaces()
    {
        QFETCH(int, index);
        QFETCH(int, productId);
        QFETCH(QString, product);
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(QByteArray, unscripted);
        QVERIFY2(m_gadget.start(m_dir.path(), kWorld, { QStringLiteral("--hid-interface"), QString::number(index) }),
                 m_gadget.lastLine().constData());
        QVERIFY(m_gadget.plug());
        const UsbNodes nodes(0x34a1, quint16(productId));
        QTRY_COMPARE_WITH_TIMEOUT(nodes.hidrawNodes().size(), 1, 120000);
        QCOMPARE(QString::fromUtf8(nodes.usbAttribute(QStringLiteral("product"))), product);
        QCOMPARE(nodes.usbAttribute(QStringLiteral("serial")), QByteArray("SPK1"));
        QVERIFY(UsbNodes(0x34a1, quint16(productId ^ 0x0003)).hidrawNodes().isEmpty());

        const int fd = ::open(QFile::encodeName(nodes.hidrawNodes().first()).constData(), O_RDWR);
        QVERIFY2(fd >= 0, strerror(errno));
        QCOMPARE(exchange(fd, request, replies.size()), replies);
        // A report no rule of this interface takes comes back as itself
        // with report id 9: the scripted reply above was the responder's.
        QByteArray echo = unscripted;
        echo[0] = 9;
        QCOMPARE(exchange(fd, unscripted, 1), QList<QByteArray>{ echo });
        ::close(fd);

        int logged = 0;
        for (const QJsonObject &r : m_gadget.requests())
            logged += r.value("hid").toInt(-1) == index;
        QCOMPARE(logged, 2);
        QVERIFY(m_gadget.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(nodes.hidrawNodes().isEmpty(), 60000);
        m_gadget.stop();
    }
};

ORBICON_TEST_MAIN(TestKernelHid)
#include "tst_kernel_hid.moc"
