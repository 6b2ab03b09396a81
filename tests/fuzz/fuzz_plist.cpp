#include "FuzzRegistry.h"

#include "PlistFile.h"

// The property-list reader (XML and binary) on the bytes of a file another
// process may have written: whatever it accepts, its own XML form of the
// result reads back as a dictionary again.
ORBICON_FUZZ_TARGET(fuzz_plist)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    bool ok = false;
    const QVariantMap root = PlistFile::fromData(bytes, &ok);
    if (!ok) {
        if (!root.isEmpty())
            FuzzHarness::onViolation()(QStringLiteral("values from a refused file"));
        return 0;
    }
    const QByteArray xml = PlistFile::toXml(root);
    if (xml.isEmpty())
        return 0;
    bool again = false;
    PlistFile::fromData(xml, &again);
    if (!again)
        FuzzHarness::onViolation()(QStringLiteral("its own XML form not read back"));
    PlistFile::merged(root, root);
    return 0;
}
