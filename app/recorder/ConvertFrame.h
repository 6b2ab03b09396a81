#pragma once

#include <QMetaType>
#include <QtGlobal>

// One frame handed from the hub to a recording. The caller owns it; the
// pipeline reads it only during addFrame and copies what it keeps.
struct ConvertFrame
{
    qint32 kind = 0;   // 1: audio block, anything else: video picture
    qint32 length = 0; // bytes at data
    qint32 param1 = 0; // audio: channels, video: width
    qint32 param2 = 0; // audio: sample rate, video: height
    qint32 param3 = 0; // not read
    qint32 stream = 0; // video: source 0, 1 or 2
    const unsigned char *data = nullptr; // s16le PCM or packed YUYV 4:2:2
};

// Completion and failure codes of a recording; they travel through queued signals.
enum COMPLETE_CODE : qint32 {
    CODE_INTAKE_CANCELLED = 1,
    CODE_INTAKE_END = 2,
    CODE_FINISHED_AFTER_CANCEL = 3,
    CODE_FINISHED_AFTER_END = 4,
    CODE_PACKET_REFUSED = 10,
    CODE_OUTPUT_FAILED = 12,
    CODE_ALLOC_FAILED = 13,
    CODE_DECODER_NOT_FOUND = 14,
    CODE_DECODER_OPEN_FAILED = 15,
    CODE_ENCODER_NOT_FOUND = 17,
    CODE_ENCODER_OPEN_FAILED = 18,
    CODE_STREAM_FAILED = 19,
};
Q_DECLARE_METATYPE(COMPLETE_CODE)
