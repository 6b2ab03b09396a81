/*
 * Unzips a firmware file into a generated temporary folder; outDir is set before the result is
 * known.
 */
#include "T413UnpackStrategy.h"

bool T413UnpackStrategy::unpackFirmware(const QString &file, QString &outDir)
{
    outDir = generateTempPath(file);
    return unzipFile(file, outDir);
}
