/*
 * Turns the name in a device's scan reply into the name to list, its family and whether it is
 * listed at all. listedName() has to come first: the raw "K27" would count as a camera and be left
 * out, while its translation "HALO80" is a listed speakerphone.
 */
#include "NetworkDeviceModels.h"

namespace {

const QLatin1String kBoardName("K27");
const QLatin1String kBoardModel("HALO80");
const QLatin1String kSpeakerphoneWord("HALO");
const QLatin1String kRemoteLineWords[] = {QLatin1String("RL"), QLatin1String("TX")};
const QLatin1String kListed[] = {QLatin1String("OPT47 Pro"), QLatin1String("OPT51"), QLatin1String("OPT53"),
                                 QLatin1String("HALO80")};

} // namespace

QString NetworkDeviceModels::listedName(const QString &replyName)
{
    return replyName == kBoardName ? QString(kBoardModel) : replyName;
}

NetworkDeviceModels::Family NetworkDeviceModels::familyOf(const QString &name)
{
    // Tested before the remote line's words, so a name that holds both "HALO" and "RL" is a
    // speakerphone.
    if (name.contains(kSpeakerphoneWord))
        return Family::Speakerphone;
    for (const QLatin1String &word : kRemoteLineWords) {
        if (name.contains(word))
            return Family::RemoteLine;
    }
    return Family::Camera;
}

QString NetworkDeviceModels::familyText(Family family)
{
    switch (family) {
    case Family::Speakerphone:
        return QStringLiteral("HALO");
    case Family::RemoteLine:
        return QStringLiteral("RL");
    case Family::Camera:
        break;
    }
    return QStringLiteral("OPT");
}

bool NetworkDeviceModels::isListed(const QString &name)
{
    for (const QLatin1String &model : kListed) {
        // A substring test, so "OPT47 Pro" is listed but plain "OPT47" is not.
        if (name.contains(model, Qt::CaseInsensitive))
            return true;
    }
    return false;
}
