/*
 * Unzips a firmware file into the path from generateTempPath(), which outDir holds even on
 * failure, and logs the outcome.
 */
#include "N21XUnpackStrategy.h"

#include "Logger.h"

bool N21XUnpackStrategy::unpackFirmware(const QString &file, QString &outDir)
{
    outDir = generateTempPath(file);
    const bool ok = unzipFile(file, outDir);
    Logger::getInstance().log(ok ? QStringLiteral("Successfully unpacked N21X firmware to: ") + outDir
                                 : QStringLiteral("Failed to unzip the file: ") + file);
    return ok;
}
