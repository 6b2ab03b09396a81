#include "TestMain.h"

#include "ChannelCommandEntry.h"
#include "ExtensionSettingTable.h"
#include "ExtensionUnitMap.h"

#include <QSet>
#include <QTest>

// The setting table checked as data: what a mistyped or added row would
// break before any camera sees it.
class TestExtensionSettingTable : public QObject
{
    Q_OBJECT

    static void eachRow()
    {
        QTest::addColumn<int>("position");
        int i = 0;
        for (const ExtensionSetting &r : ExtensionSettingTable::rows())
            QTest::newRow(r.name) << i++;
    }
    static const ExtensionSetting &rowAt(int position) { return ExtensionSettingTable::rows().begin()[position]; }

private slots:
    void namesAreGivenAndUnique()
    {
        QSet<QByteArray> names;
        for (const ExtensionSetting &r : ExtensionSettingTable::rows()) {
            const QByteArray name(r.name ? r.name : "");
            QVERIFY2(!name.isEmpty(), "a row without a name");
            QVERIFY2(!names.contains(name), name.constData());
            names.insert(name);
        }
    }

    // Two names for the same bytes is a row copied without its selector
    // changed. One selector with two lengths is allowed: camera generations
    // differ there.
    void noTwoRowsShareAnAddress()
    {
        QMap<QString, QByteArray> seen;
        for (const ExtensionSetting &r : ExtensionSettingTable::rows()) {
            const QString address = QStringLiteral("%1/%2/%3").arg(r.kind).arg(r.selector).arg(r.length);
            QVERIFY2(!seen.contains(address), qPrintable(QStringLiteral("%1 and %2 both at %3")
                                                           .arg(QString::fromLatin1(seen.value(address)),
                                                                QString::fromLatin1(r.name), address)));
            seen.insert(address, r.name);
        }
    }

    void lengthFitsTheBufferOfItsEncoding_data() { eachRow(); }
    void lengthFitsTheBufferOfItsEncoding()
    {
        QFETCH(int, position);
        const ExtensionSetting &r = rowAt(position);
        QVERIFY(r.length > 0);
        QVERIFY(r.length <= ExtensionSettingTable::kMaxBytes);
        switch (r.encoding) {
        case SettingEncoding::Block:
            break;
        case SettingEncoding::Signed:
            // The value is the first four bytes of the reply.
            QVERIFY(r.length >= ExtensionSettingTable::kValueBytes);
            break;
        case SettingEncoding::Record:
            QCOMPARE(r.length, ExtensionSettingTable::kValueBytes);
            break;
        case SettingEncoding::Unsigned:
        case SettingEncoding::Flag:
        case SettingEncoding::IndexMap:
            QVERIFY(r.length <= ExtensionSettingTable::kValueBytes);
            break;
        }
    }

    // A kind without an extension unit fails every write of the row.
    void kindHasAnExtensionUnit_data() { eachRow(); }
    void kindHasAnExtensionUnit()
    {
        QFETCH(int, position);
        QVERIFY(ExtensionUnitMap::unitForWrite(rowAt(position).kind, QString()) != -1);
    }

    void selectorFitsItsByte_data() { eachRow(); }
    void selectorFitsItsByte()
    {
        QFETCH(int, position);
        const int selector = rowAt(position).selector;
        QVERIFY(selector > 0 && selector <= 0xFF);
    }

    // Every index the pages offer writes a stored value the row's bytes
    // hold, and reads back as the same index.
    void indexMapsRoundTrip_data() { eachRow(); }
    void indexMapsRoundTrip()
    {
        QFETCH(int, position);
        const ExtensionSetting &r = rowAt(position);
        if (r.encoding != SettingEncoding::IndexMap) {
            QVERIFY2(!r.map && r.mapSize == 0, "a map on a row that does not use it");
            return;
        }
        QVERIFY(r.map && r.mapSize > 0);
        QSet<int> stored;
        for (int i = 0; i < r.mapSize; ++i) {
            const SettingIndexPair &p = r.map[i];
            QVERIFY2(!stored.contains(p.stored), "two indexes store the same value");
            stored.insert(p.stored);
            unsigned char bytes[ExtensionSettingTable::kValueBytes] = {};
            ExtensionSettingTable::encode(r, p.index, bytes);
            QCOMPARE(int(ExtensionSettingTable::fromLittleEndian(bytes, r.length)), p.stored);
            QCOMPARE(ExtensionSettingTable::decode(r, bytes), p.index);
        }
    }

    // The generic channel command and the named operation of one setting
    // must exchange the same number of bytes.
    void channelTableAgreesOnLengths()
    {
        int checked = 0;
        for (const ChannelCommandEntry &e : ChannelCommandEntry::table()) {
            if (!e.channel.startsWith(QLatin1String("UVCX")))
                continue;
            QList<int> lengths;
            for (const ExtensionSetting &r : ExtensionSettingTable::rows()) {
                if (ExtensionSettingTable::isChannelOf(r, e.channel, e.selector))
                    lengths << r.length;
            }
            const QString where = QStringLiteral("%1 selector %2").arg(e.channel).arg(e.selector);
            QVERIFY2(!lengths.isEmpty(), qPrintable(where + QStringLiteral(" has no setting")));
            QVERIFY2(lengths.contains(e.length), qPrintable(where + QStringLiteral(" differs in length")));
            ++checked;
        }
        QVERIFY(checked > 0);
    }
};

ORBICON_TEST_MAIN(TestExtensionSettingTable)
#include "tst_extensionsettingtable.moc"
