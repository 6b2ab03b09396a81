#include "LogRules.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

namespace LogRules {

namespace {

QMutex s_lock;
QStringList s_rules;

QString keyOf(const QString &rule)
{
    return rule.section(QLatin1Char('='), 0, 0).trimmed();
}

} // namespace

void add(const QString &rule)
{
    QMutexLocker lock(&s_lock);
    const QString key = keyOf(rule);
    for (int i = s_rules.size() - 1; i >= 0; --i)
        if (keyOf(s_rules.at(i)) == key)
            s_rules.removeAt(i);
    s_rules << rule.trimmed();
    QLoggingCategory::setFilterRules(s_rules.join(QLatin1Char('\n')));
}

QString current()
{
    QMutexLocker lock(&s_lock);
    return s_rules.join(QLatin1Char('\n'));
}

} // namespace LogRules
