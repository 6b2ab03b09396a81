#include "AgentLog.h"

#include <QDebug>

void agentLog(const QString &text)
{
    qDebug().noquote() << QStringLiteral("[agent]") + text;
}
