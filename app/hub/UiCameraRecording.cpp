// The hub's movie recording (HubRecorder does the work).
#include "UiCamera.h"

#include "HubRecorder.h"

// The first start creates the recorder, which is then kept for later calls; a stop that comes
// before any start returns 0 without creating one.
int UiCamera::setRecording(int start, const QString &folder)
{
    if (!recorder) {
        if (!start)
            return 0;
        recorder = new HubRecorder(this);
    }
    return recorder->setRecording(start, folder);
}

void UiCamera::recordFrameCallback(void *unused, const unsigned char *format, const unsigned char *data)
{
    HubRecorder::recordFrameCallback(unused, format, data);
}

void UiCamera::onRecordTimeout()
{
    if (recorder)
        recorder->onRecordTimeout();
}
