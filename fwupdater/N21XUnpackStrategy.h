/*
 * Declares the strategy that unpacks firmware by unzipping it, with its base's constructors.
 */
#pragma once

#include "FirmwareUnpackStrategy.h"

class KESPAZIRFWUPDATER_EXPORT N21XUnpackStrategy : public FirmwareUnpackStrategy
{
public:
    using FirmwareUnpackStrategy::FirmwareUnpackStrategy;
    bool unpackFirmware(const QString &file, QString &outDir) override;
};
