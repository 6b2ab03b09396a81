// The hub's preset commands by UVC id.

#include "UiCamera.h"

#include "IfCamera.h"

void UiCamera::runPresetCommand(const QString &id, int preset, int action)
{
    // The preset road works on the camera the selector shows, so the camera
    // is brought to the front first.
    const int i = cycleSelectorTo(id);
    if (i < 0 || !camera)
        return;
    camera->setPreset(preset, action, i);
}
