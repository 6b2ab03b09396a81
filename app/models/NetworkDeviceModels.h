#pragma once

#include <QString>

// The model rules of the network-device scan: the names the devices' replies
// give, the family a name belongs to and which ones are listed. Kept as data
// in NetworkDeviceModels.cpp.
class NetworkDeviceModels
{
public:
    enum class Family { Camera, RemoteLine, Speakerphone };

    // The name a device is listed by: one speakerphone answers by its
    // board name (the whole name, letter case respected).
    static QString listedName(const QString &replyName);
    // The family by the words the name holds (letter case respected):
    // speakerphones first, then the remote-controlled line, else cameras.
    static Family familyOf(const QString &name);
    // The DevMode text of a family.
    static QString familyText(Family family);
    // Whether the scan lists the model (letter case ignored).
    static bool isListed(const QString &name);
};
