/*
 * Talks to the default camera object through one-byte writes and fixed-size reads of
 * extension-unit selectors. The mode and source setters share one write helper. Both signal
 * queries go through one reader, which checks the status word before it asks for the record.
 * Nothing is kept between calls.
 */
#include "IfPresent.h"

#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int kDefaultCamera = 255;
constexpr int kPresentUnit = 3;
constexpr int kStatusUnit = 1;

enum Selector { InputInfo = 1, OutputInfo = 2, PresentMode = 3, ActiveSource = 4, StatusWord = 11 };
constexpr quint16 kInputAvailable = 0x100;
constexpr quint16 kOutputAvailable = 0x200;

// Sends only the low byte of value, so 256 would go out as 0. A missing camera object and a
// nonzero device result both come back as -1.
int writeByte(int selector, int value)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    const unsigned char b = static_cast<unsigned char>(value & 0xFF);
    return zir->setExProperty(selector, &b, 1, kPresentUnit) == 0 ? 0 : -1;
}

} // namespace

int IfPresent::enterPresentMode()
{
    return writeByte(PresentMode, 1);
}

int IfPresent::exitPresentMode()
{
    return writeByte(PresentMode, 0);
}

int IfPresent::getSource(int &source)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    unsigned char b = 0;
    if (zir->getExProperty(ActiveSource, &b, 1, kPresentUnit) != 0)
        return -1;
    source = b;
    return 0;
}

int IfPresent::setSource(int source)
{
    return writeByte(ActiveSource, source);
}

int IfPresent::getHdmiInfo(char *name, int &width, int &height, int &frameRate)
{
    return readSignal(kInputAvailable, InputInfo, name, width, height, frameRate);
}

int IfPresent::getHdmiOutputInfo(char *name, int &width, int &height, int &frameRate)
{
    return readSignal(kOutputAvailable, OutputInfo, name, width, height, frameRate);
}

// Both device reads finish before any output is written, which is what keeps the outputs untouched
// on failure.
int IfPresent::readSignal(quint16 availableBit, int selector, char *name, int &width, int &height, int &frameRate)
{
    UVCZirPtr zir = getUVCZirInstance(kDefaultCamera);
    if (!zir)
        return -1;
    unsigned char word[2] = {};
    if (zir->getExProperty(StatusWord, word, sizeof word, kStatusUnit) != 0)
        return -1;
    // The word is little-endian, so both availability bits sit in its second byte: bytes 00 01
    // read as 0x100, an input but no output.
    if ((qFromLittleEndian<quint16>(word) & availableBit) == 0)
        return -1;
    unsigned char record[PresentSignalInfo::kRecordLength] = {};
    if (zir->getExProperty(selector, record, sizeof record, kPresentUnit) != 0)
        return -1;
    // Copies all 32 bytes and adds no terminator, so a name that fills the field arrives without a
    // zero byte. A null name skips the copy.
    if (name)
        std::memcpy(name, record, PresentSignalInfo::kNameLength);
    width = qFromLittleEndian<qint32>(record + 32);
    height = qFromLittleEndian<qint32>(record + 36);
    frameRate = qFromLittleEndian<qint32>(record + 40);
    return 0;
}
