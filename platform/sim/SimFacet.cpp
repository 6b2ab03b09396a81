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

void SimFacet::notifyChanged()
{
    // Only attached devices appear in the state file.
    if (m_device && m_device->isAttached())
        SimWorld::instance()->notifyChanged();
}
