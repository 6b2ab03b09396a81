#include "FuzzRegistry.h"

#include "xpc/XpcMessage.h"

// The relay's message bodies and values as they come from a peer: what
// decodes encodes back to the same body.
ORBICON_FUZZ_TARGET(fuzz_xpcmessage)
{
    const QByteArray body = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    XpcMessage message;
    if (!XpcMessage::decode(body, &message))
        return 0;
    XpcMessage again;
    if (!XpcMessage::decode(message.encode(), &again))
        FuzzHarness::onViolation()(QStringLiteral("an encoded message does not decode"));
    else if (again.encode() != message.encode())
        FuzzHarness::onViolation()(QStringLiteral("encoding is not stable"));
    return 0;
}
