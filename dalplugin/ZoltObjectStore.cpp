/*
 * Maps object IDs to the plug-in's objects for the whole process. Initialisation fills the map
 * through setObject, and each entry point looks its object up by ID under the same mutex.
 */
#include "ZoltObjectStore.h"

#include "PlugInLog.h"

#include "cmio/CmioPropertySelectors.h"

#include <QStringList>

#include <typeinfo>

ZoltObjectStore *ZoltObjectStore::SharedObjectStore()
{
    static ZoltObjectStore *store = new ZoltObjectStore; // kept to the process's end
    return store;
}

std::shared_ptr<ZoltCMIOObject> ZoltObjectStore::GetObjectWithId(CMIOObjectID objectId)
{
    return SharedObjectStore()->getObject(objectId);
}

// Returns a shared copy made under the lock, so the object stays valid after the lock is released;
// an unknown ID gives null.
std::shared_ptr<ZoltCMIOObject> ZoltObjectStore::getObject(CMIOObjectID objectId) const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = objectMap.find(objectId);
    return it == objectMap.end() ? nullptr : it->second;
}

// Replaces any object already under the ID. The object must not be null, because typeid
// dereferences every entry for the log.
void ZoltObjectStore::setObject(const std::shared_ptr<ZoltCMIOObject> &object, CMIOObjectID objectId)
{
    QStringList map;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        objectMap[objectId] = object;
        for (const auto &e : objectMap)
            map << QStringLiteral("%1 = %2").arg(e.first).arg(QString::fromLatin1(typeid(*e.second).name()));
    }
    // Logged after the lock is released, so slow output does not hold up lookups.
    ZVZ_LOG("ZoltVirtualZir: %s  ===== Current streams: {%s}", "setObject:forObjectId:", qPrintable(map.join(QStringLiteral("; "))));
}

QString ZoltObjectStore::StringFromPropertySelector(CMIOObjectPropertySelector selector)
{
    for (const CmioSelectorName &row : kCmioSelectorNames)
        if (row.selector == selector)
            return QString::fromLatin1(row.name);
    // Reached only when the name table has no match.
    return QString::asprintf("Unknown selector: %c%c%c%c", char(selector & 0xff), char((selector >> 8) & 0xff),
                             char((selector >> 16) & 0xff), char((selector >> 24) & 0xff));
}
