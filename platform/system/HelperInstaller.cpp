/*
 * Passes the static backend calls to one file-local slot they share, and supplies a fixed right
 * name.
 */
#include "HelperInstaller.h"

#include "backend/BackendSlot.h"

namespace {
BackendSlot<HelperInstaller> s_slot("helper installer");
} // namespace

HelperInstaller::~HelperInstaller() = default;

void HelperInstaller::install(Factory factory) { s_slot.install(factory); }

HelperInstaller *HelperInstaller::shared() { return s_slot.get(); }

void HelperInstaller::setOverride(HelperInstaller *backend) { s_slot.setOverride(backend); }

const QString &HelperInstaller::blessRight()
{
    // Built on the first call and kept, so the returned reference does not dangle.
    static const QString right = QStringLiteral("com.apple.ServiceManagement.blesshelper");
    return right;
}
