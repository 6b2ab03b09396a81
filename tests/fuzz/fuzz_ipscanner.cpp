#include "FuzzRegistry.h"

#include "IfIpDeviceScanner.h"
#include "MessageHandler.h"
#include "NetworkDeviceModels.h"

#include <QByteArray>
#include <QString>

// Answers to the 6010 scan, as any host on the network may send them: the
// model name read from its field and the line logged about it. Rules: a
// name only from a tagged datagram, within its 32 bytes and without a zero;
// the log line of any name is one line, and escaping it again changes
// nothing.

namespace {

void broken(const QString &what)
{
    FuzzHarness::onViolation()(what);
}

} // namespace

ORBICON_FUZZ_TARGET(fuzz_ipscanner)
{
    const QByteArray datagram = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const QString model = IfIpDeviceScanner::modelOf(datagram);
    if (model.isNull() != !datagram.startsWith("IPZir"))
        broken(QStringLiteral("a name read from an untagged datagram, or none from a tagged one"));
    if (model.size() > 32 || model.contains(QChar(0)))
        broken(QStringLiteral("a name of %1 characters").arg(model.size()));
    const QString listed = NetworkDeviceModels::listedName(model);
    NetworkDeviceModels::familyOf(listed);
    NetworkDeviceModels::isListed(listed);
    const QString line = oneLogLine(QStringLiteral("scan message from 10.0.0.9:6010 device name:") + model
                                    + QLatin1Char('\n'));
    for (int i = 0; i + 1 < line.size(); ++i) {
        const ushort c = line.at(i).unicode();
        if ((c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            broken(QStringLiteral("a control character at %1 of the logged line").arg(i));
    }
    if (!line.endsWith(QLatin1Char('\n')) || oneLogLine(line) != line)
        broken(QStringLiteral("the logged line changes when escaped again"));
    return 0;
}
