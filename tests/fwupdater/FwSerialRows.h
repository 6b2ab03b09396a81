#pragma once

#include "FirmwareUpdateTool.h"
#include "SerialUpdater.h"

// The first camera of the table updated over the serial port with packets of
// this size; 0 when there is none.
inline quint16 idWithPacketSize(int packetSize)
{
    FirmwareUpdateTool tool;
    for (const FirmwareUpdateInfo &row : tool.deviceTable()) {
        if (tool.isSupportFWUpgradeCDC(row.productId)
            && SerialUpdater::getChunkSize(tool.getFirmwareChunkSizeType(row.productId)) == packetSize)
            return row.productId;
    }
    return 0;
}
