#pragma once

#include <QString>
#include <QtGlobal>

// Audio objects and their properties, addressed as the audio hardware layer
// does: (selector, scope, element) with four-character codes.
using AudioObjectID = quint32;
using OSStatus = qint32;

namespace AudioCodes {
constexpr quint32 fourcc(char a, char b, char c, char d)
{
    return (quint32(quint8(a)) << 24) | (quint32(quint8(b)) << 16) | (quint32(quint8(c)) << 8) | quint32(quint8(d));
}

constexpr AudioObjectID SystemObject = 1;
constexpr AudioObjectID UnknownObject = 0;

constexpr quint32 VirtualMainVolume = fourcc('v', 'm', 'v', 'c'); // Float32 0..1
constexpr quint32 VirtualMainBalance = fourcc('v', 'm', 'b', 'c'); // Float32 0 (left)..1 (right)
constexpr quint32 VolumeScalar = fourcc('v', 'o', 'l', 'm');      // Float32 0..1, per element (0: main)
constexpr quint32 Mute = fourcc('m', 'u', 't', 'e');              // UInt32 0/1
constexpr quint32 DefaultOutputDevice = fourcc('d', 'O', 'u', 't');
constexpr quint32 DefaultInputDevice = fourcc('d', 'I', 'n', ' ');
constexpr quint32 Devices = fourcc('d', 'e', 'v', '#');
constexpr quint32 DeviceUID = fourcc('u', 'i', 'd', ' ');
constexpr quint32 ObjectName = fourcc('l', 'n', 'a', 'm'); // the device's name (text)
constexpr quint32 StreamConfiguration = fourcc('s', 'l', 'a', 'y');

constexpr quint32 ScopeGlobal = fourcc('g', 'l', 'o', 'b');
constexpr quint32 ScopeInput = fourcc('i', 'n', 'p', 't');
constexpr quint32 ScopeOutput = fourcc('o', 'u', 't', 'p');

constexpr quint32 ElementMain = 0;
constexpr quint32 ElementWildcard = 0xFFFFFFFF;

constexpr OSStatus NoError = 0;
constexpr OSStatus UnknownPropertyError = OSStatus(fourcc('w', 'h', 'o', '?'));
constexpr OSStatus BadObjectError = OSStatus(fourcc('!', 'o', 'b', 'j'));
constexpr OSStatus IllegalOperationError = OSStatus(fourcc('n', 'o', 'p', 'e'));
constexpr OSStatus UnspecifiedError = OSStatus(fourcc('w', 'h', 'a', 't'));

QString codeText(quint32 code);
} // namespace AudioCodes

struct AudioPropertyAddress
{
    quint32 selector = 0;
    quint32 scope = AudioCodes::ScopeGlobal;
    quint32 element = AudioCodes::ElementMain;

    bool operator==(const AudioPropertyAddress &o) const
    {
        return selector == o.selector && scope == o.scope && element == o.element;
    }
};

// Called with the object and the addresses that changed, on the audio
// system's notification thread (never the thread that made the change).
using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID object, quint32 count,
                                                     const AudioPropertyAddress *addresses, void *clientData);
