#pragma once

#include "ZoltCMIOObject.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

// The objects that answer for CMIO object ids: the plug-in, its device and
// its stream, kept for the life of the process.
class ZoltObjectStore
{
public:
    static ZoltObjectStore *SharedObjectStore();
    static std::shared_ptr<ZoltCMIOObject> GetObjectWithId(CMIOObjectID objectId);
    // The selector's constant name, or "Unknown selector: " and its four
    // characters from the lowest-order byte up.
    static QString StringFromPropertySelector(CMIOObjectPropertySelector selector);

    std::shared_ptr<ZoltCMIOObject> getObject(CMIOObjectID objectId) const;
    void setObject(const std::shared_ptr<ZoltCMIOObject> &object, CMIOObjectID objectId);

private:
    mutable std::mutex m_mutex;
    std::map<CMIOObjectID, std::shared_ptr<ZoltCMIOObject>> objectMap;
};
