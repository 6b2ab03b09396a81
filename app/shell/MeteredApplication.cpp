/*
 * Wraps each event delivery in a stall scope that must stay alive until the handler returns.
 */
#include "MeteredApplication.h"

#include "GuiStallScope.h"

MeteredApplication::MeteredApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool MeteredApplication::notify(QObject *receiver, QEvent *event)
{
    const GuiStallScope scope(receiver, event);
    return QApplication::notify(receiver, event);
}
