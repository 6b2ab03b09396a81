#pragma once

#include "system/DisplayAdapters.h"

#include <QString>

// DisplayLink adapters as the kernel shows them: a DRM card under
// <root>/class/drm whose device is bound to the evdi or udl driver.
class SysfsDisplayAdapters : public DisplayAdapters
{
public:
    explicit SysfsDisplayAdapters(const QString &sysfsRoot = QStringLiteral("/sys"));

    bool displayLinkConnected() override;

private:
    QString root;
};
