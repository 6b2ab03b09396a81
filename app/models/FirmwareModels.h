#pragma once

#include <QString>

// The model rules of the firmware update: which road a device's firmware
// takes, its parts, block sizes and command codes. Names are matched as the
// devices list them; the order of the tests matters where one name holds
// another (OPT49HI holds OPT49), so the longer names are tested first.
namespace FirmwareModels {

// How the worker writes the firmware of a device.
enum class UploadRoad {
    IspFile,       // the whole file through the ISP transfer
    AudioPart,     // the speakerphone part, on the audio HID interface
    VideoPart,     // a video part, on the video HID interface
    AudioImages,   // the extension images, then the audio part
    FlushedPart,   // a video part after a flush of the HID reports
    Images,        // extension images 0 and 1, then the reboot command
    ImagesWithMcu, // images 0 and 1, the microcontroller program, image 2
};

struct UploadPlan
{
    UploadRoad road = UploadRoad::IspFile;
    bool extract = true;        // the firmware file is an archive to unpack first
    QString part;               // the part uploaded by the part roads
    bool audioFileName = false; // "video.dat" becomes "audio.dat" for the part
    bool highFileName = false;  // ".dat" becomes "h.dat" for the part
    int image2MaxSize = 125440; // AudioImages: largest image 2
};

// The plan for a model name; IspFile for anything not listed.
UploadPlan uploadPlan(const QString &deviceName);

// The HID interface and progress window of one ISP upload by its device or part name.
struct IspWindow
{
    bool audioHid = false;
    int low = 0;
    int high = 100;
};
IspWindow ispWindow(const QString &deviceName);

// Devices that take 60-byte ISP blocks while their firmware is older than 1000.
bool hasSmallIspBlocks(const QString &deviceName);
// Exact names whose small extension-unit reads leave HID for old firmware.
bool dropsHidReadsOnOldFirmware(const QString &deviceName);
// Devices whose version comes from the audio-class HID property.
bool readsVersionOverAudioHid(const QString &deviceName);
// The model whose type-0 image codes move to 40..42 from firmware part 7 on.
bool hasShiftedImageCodes(const QString &modelName);
// The checksum tag of image 2.
int image2ChecksumTag(const QString &deviceName);

// The firmware family a device's version belongs to, as the camera-list
// reply and the update configuration's firmware lists name it: "Kespa" for
// the professional line, "RL" for the rest.
QString firmwareFamily(bool kespaDevice);

// The update configuration's section of a device outside the professional
// line: the first listed model the name holds, else the default of its
// firmware type.
QString sectionCode(const QString &deviceName, int firmwareType);
// Devices whose upload page says "Updating the device." without a close button.
bool showsUpdatingPage(const QString &deviceName);
// Speakerphones whose expansion units have versions of their own.
bool hasExpansionUnits(const QString &deviceName);
// Devices whose upload progress dots follow "Updating the device.".
bool showsUpdatingDots(const QString &deviceName);
// The speakerphones, whose video is never in use by another program.
bool isSpeakerphone(const QString &deviceName);
// The model with the version rules of its own (offer window, type change).
bool hasHalo61Rules(const QString &deviceName);
bool isExpansionHalo(const QString &deviceName);
// The file filter of the manual choice.
bool takesArchiveFiles(const QString &deviceName);

// The model sets the update dialog's phases test, in its order of use.
enum class DialogSet {
    S0, // OPT47, RL46, TX38
    S1, // OPT31, OPTGS8
    S2, // OPT49
    S3, // OPT49HI
    S4, // RL23, TX35, TX38, TX12, OPT14, OPT49HI, OPT51, OPT53, OPT47 Pro, RL46 Pro, HALO63, HALO80, Expansion HALO
    S5, // OPT49HI, OPT51, OPT53, TX38, HALO63, HALO80, Expansion HALO
    S6, // RL23, TX
    S7, // TX35, TX12
    S8, // OPT47 Pro, OPT14
    S9, // RL46 Pro
    S10, // TX35+, TX35 Pro, TX12
    S11, // RL46 Pro, HALO63, HALO80, Expansion HALO
    S12, // HALO61, HALO63, Expansion HALO
    S13, // HALO80
    S14, // RL46 Pro, OPT47 Pro, OPT51, OPT53, TX12, TX35 Pro, TX38, OPT14
    S15, // RL23, TX35, OPT49HI
};
bool inDialogSet(const QString &deviceName, DialogSet set);
// The model named in the manual road's in-use warning.
QString manualWarningModel(const QString &model);

} // namespace FirmwareModels
