/*
 * Compares a message's arguments with a signature, one letter each, before a table entry's call
 * runs.
 */
#include "XPCCallTable.h"

#include <cstring>

namespace XPCCallTable {

bool matches(const XpcMessage &message, const char *signature)
{
    const int n = int(std::strlen(signature));
    if (message.count() != n)
        return false;
    for (int i = 0; i < n; ++i) {
        const XpcValue::Type t = message.at(i).type();
        bool ok = false;
        switch (signature[i]) {
        case 'e': ok = t == XpcValue::Type::Endpoint; break;
        // Only text may be null, so a handler must expect a null string here.
        case 's': ok = t == XpcValue::Type::String || t == XpcValue::Type::Null; break;
        case 'd': ok = t == XpcValue::Type::Data; break;
        case 'm': ok = t == XpcValue::Type::Dictionary; break;
        case 'i': ok = t == XpcValue::Type::Int32; break;
        case 'u': ok = t == XpcValue::Type::UInt32; break;
        // An unknown letter leaves ok false, so a mistyped signature refuses its selector's calls.
        default: break;
        }
        if (!ok)
            return false;
    }
    return true;
}

} // namespace XPCCallTable
