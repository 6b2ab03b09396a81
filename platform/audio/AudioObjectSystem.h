#pragma once

#include "AudioTypes.h"

#include <QVariant>

// Property access on the audio objects of the system (the system object,
// devices). Values: Float32 volumes as float, UInt32 as uint, the device
// list as a QVariantList of uint ids, texts as QString, a stream layout as a
// QVariantList of channel counts (one per buffer). Calls are synchronous.
class AudioObjectSystem
{
public:
    virtual ~AudioObjectSystem();

    using Factory = AudioObjectSystem *(*)();

    // The process's audio system: the one set with setShared, otherwise the
    // one the registered factory made on first use.
    static AudioObjectSystem *shared();
    // Replaces it (not owned); null restores the installed one.
    static void setShared(AudioObjectSystem *system);
    // Registers the factory of the process's audio system (Platform::install()).
    static void install(Factory factory);

    virtual bool hasProperty(AudioObjectID object, const AudioPropertyAddress &address) const = 0;
    virtual OSStatus isPropertySettable(AudioObjectID object, const AudioPropertyAddress &address, bool *settable) const = 0;
    // The size the property's value takes in the host's layout, from the
    // value getPropertyData gives.
    virtual OSStatus getPropertyDataSize(AudioObjectID object, const AudioPropertyAddress &address, quint32 *size) const;
    virtual OSStatus getPropertyData(AudioObjectID object, const AudioPropertyAddress &address, QVariant *value) const = 0;
    virtual OSStatus setPropertyData(AudioObjectID object, const AudioPropertyAddress &address, const QVariant &value) = 0;

    // A listener is one (object, address, proc, clientData); removing takes
    // the same four. Without listener support both answer IllegalOperationError.
    virtual OSStatus addPropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                         AudioObjectPropertyListenerProc proc, void *clientData);
    virtual OSStatus removePropertyListener(AudioObjectID object, const AudioPropertyAddress &address,
                                            AudioObjectPropertyListenerProc proc, void *clientData);
};
