/*
 * Tags text and passes it unquoted to the lcAgent debug category.
 */
#include "AgentLog.h"
#include "LogCategories.h"

#include <QDebug>

void agentLog(const QString &text)
{
    qCDebug(lcAgent).noquote() << QStringLiteral("[agent]") + text;
}
