/*
 * Supplies neutral defaults, so a facet overrides just what it takes part in, and passes its
 * change notices on to the world.
 */
#include "SimFacet.h"

#include "SimWorld.h"

SimFacet::~SimFacet() = default;

QJsonValue SimFacet::state() const
{
    return QJsonValue();
}

void SimFacet::advanceTime(int)
{
}

bool SimFacet::answerHid(int, const QByteArray &, QList<QByteArray> *)
{
    return false;
}

bool SimFacet::claimsUvc(int, int, int) const
{
    return false;
}

bool SimFacet::handleUvc(bool, int, int, int, QByteArray &)
{
    return false;
}

void SimFacet::amendUvcRead(int, int, QByteArray &) const
{
}

QByteArray SimFacet::presetPicture(int) const
{
    return QByteArray();
}

// Does nothing before the facet is added, as m_device is still null then.
void SimFacet::notifyChanged()
{
    // Only attached devices appear in the state file.
    if (m_device && m_device->isAttached())
        SimWorld::instance()->notifyChanged();
}
