#pragma once

#include "capture/CaptureTypes.h"

#include <QList>
#include <QString>

// What one V4L2 node says of itself, and opening it with a message a user
// can act on. Any thread; nothing is kept.
namespace V4l2Node {

struct Capabilities
{
    QString driver;
    QString card;
    QString busInfo;
    quint32 deviceCaps = 0;
    // A node that captures pictures (not metadata, not an output only).
    bool capturesVideo() const;
};

// An fd (O_RDWR | O_NONBLOCK | O_CLOEXEC), or -1 with errno kept and, in
// *message, what failed and what to do about it.
int open(const QString &node, QString *message);
// The message for a node that does not open with that errno.
QString openFailure(const QString &node, int error);

bool queryCapabilities(int fd, Capabilities *caps);

// The capture formats: every pixel format the back end takes, at each of
// its frame sizes, with the frame intervals as rate ranges.
QList<CaptureFormat> formats(int fd);

} // namespace V4l2Node
