/*
 * Creates the command executor as the widget's child, so Qt deletes both together, and connects it
 * to the agent.
 */
#include "CameraHubStandIn.h"

#include "UiCMSManager.h"
#include "ZirAgent.h"

CameraHubStandIn::CameraHubStandIn(QWidget *parent, bool background)
    : QWidget(parent)
{
    Q_UNUSED(background)
    setObjectName(QStringLiteral("UiCamera"));
    executor = new UiCMSManager(this);
    executor->connectToAgent(ZirAgent::instance());
}
