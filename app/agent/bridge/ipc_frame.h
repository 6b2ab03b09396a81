#pragma once

#include <QMetaType>
#include <QString>

// One picture handed from the executor to the bridge: a video frame of a web
// stream or a preset picture. The bytes are not owned; they belong to the
// sender and stay valid only while the signal is being delivered, so the
// receiver copies what it keeps.
struct ipc_frame
{
    // "ZOLT" read as a big-endian 32-bit number; the receiver drops records
    // with another tag.
    static constexpr int kTag = 0x5A4F4C54;

    int tag = kTag;
    int size = 0;
    int chid = 0;   // stream channel id, or the picture's buffer index
    int width = 0;  // 0 for a preset picture
    int height = 0; // 0 for a preset picture
    QString zirSN;  // UVC id of the camera
    unsigned char *data = nullptr;
};

Q_DECLARE_METATYPE(ipc_frame)
