#pragma once

#include <QtGlobal>

// The record the RL21 returns for its HDMI input and for its HDMI output:
// 44 bytes, a UTF-8 name (ends at the first zero byte or after 32 bytes),
// then width, height and frame rate as little-endian int32.
struct PresentSignalInfo
{
    static constexpr int kNameLength = 32;
    static constexpr int kRecordLength = 44;
    char name[kNameLength] = {};
    int width = 0;
    int height = 0;
    int frameRate = 0;
};

// The RL21's presentation input over extension-unit selectors of unit kind
// 3: present mode, the active source and the signal records of the HDMI
// input and output, each gated by its bit of the kind-1 status word. Every
// call addresses the default camera object, looked up anew. 0 on success,
// -1 on failure with the outputs left as they were. GUI thread.
class IfPresent
{
public:
    enum Source { CameraPicture = 0, HdmiInput = 1, Miracast = 2 };

    int enterPresentMode();
    int exitPresentMode();
    int getSource(int &source);
    int setSource(int source);
    // name receives PresentSignalInfo::kNameLength bytes.
    int getHdmiInfo(char *name, int &width, int &height, int &frameRate);
    int getHdmiOutputInfo(char *name, int &width, int &height, int &frameRate);

private:
    static int readSignal(quint16 availableBit, int selector, char *name, int &width, int &height, int &frameRate);
};
