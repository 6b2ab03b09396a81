/*
 * Binds the factory of each web path to its concrete controller class, so a user of the table
 * needs only the common handler type. The lambdas capture nothing, and each call makes a new
 * controller owned by the caller.
 */
#include "ControllerTable.h"

#include "AudioController.h"
#include "DiagController.h"
#include "ListController.h"
#include "PtzController.h"
#include "SettingController.h"
#include "UpdateController.h"
#include "VideoController.h"

#include "httpserver/HttpRequestHandler.h"

ControllerTable ControllerTable::standard()
{
    ControllerTable table;
    table.list = [] { return std::make_unique<ListController>(); };
    // The thread and image pointers are handed on as they are; no copy is made and no ownership
    // taken here.
    table.ptz = [](PtzThread *ptzThread, int presetId, char *image, int size) {
        return std::make_unique<PtzController>(ptzThread, presetId, image, size);
    };
    table.setting = [] { return std::make_unique<SettingController>(); };
    table.update = [] { return std::make_unique<UpdateController>(); };
    table.video = [](QString uvcId, int streamIndex, char *frame, int size, std::atomic<quint8> *wanted) {
        return std::make_unique<VideoController>(uvcId, streamIndex, frame, size, wanted);
    };
    table.diag = [] { return std::make_unique<DiagController>(); };
    table.audio = [] { return std::make_unique<AudioController>(); };
    return table;
}
