#pragma once

#include <QString>

// The model rules of the remote controls: the key bridge's camera test, the
// binding dialog's refusal and speakerphone-report rules, the hot-key
// dialog's rows and the presentation test's camera name. Each rule says
// whether it is an exact name or a substring test, and whether case counts.
namespace RemoteModels {

// The key bridge polls only cameras of the PTZ family (substring, case counts).
bool bridgePollsCamera(const QString &deviceName);
// The hub makes its key bridge for the first device list entry of this
// speakerphone (substring, any case).
bool startsKeyBridge(const QString &deviceName);

// Binding dialog, on the model word the PTZ page gives it.
// Buttons 2 and 3 need no new remote control for these models.
bool bindingAlwaysAllowed(const QString &model);
// The binding also goes to the speakerphone side (report 34); any case.
bool bindingReachesSpeakerphone(const QString &model);
// A reset to camera 1 sends the speakerphone binding a second time (exact).
bool resetRepeatsSpeakerphoneBinding(const QString &model);
// The attention dialog's prompt before a model word arrives (form text).
const char *attentionPromptText();

// Hot-key dialog, on the exact model word the settings page gives it.
bool hotKeysUseWdr(const QString &model);
bool hotKeysShowSmartFraming(const QString &model);

// The presentation test names the camera's own picture by this model.
QString presentCameraName();

} // namespace RemoteModels
