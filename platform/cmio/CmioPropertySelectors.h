/*
 * Names, at compile time, the four-character codes that property calls use to say what is being
 * asked of a camera object, and pairs them with their spelled-out names so that a code met at run
 * time can be logged as text. The constants serve the forward direction, for example as the
 * selector argument of CmioPlugInHost's getData or setData; the table at the end serves the
 * reverse. Nothing here holds mutable state or needs a call order. Adding a selector takes two
 * edits, the constant and its table row, and the compiler does not notice when the second is
 * forgotten.
 */
#pragma once

#include "cmio/CMIOHardwarePlugIn.h"

// The property selectors of camera objects, as four-character codes.
// kCMIODevicePropertyScopeInput and ...Output are scopes that share the
// selector space; the stream latency shares the device latency's code.

constexpr CMIOObjectPropertySelector kCMIOControlPropertyElement = Cmio::code('c', 'e', 'l', 'e');
// Read together with the element code, this tells which part of its device a control acts on. The
// value that comes back is itself a scope code, such as 'inpt', and not an index.
constexpr CMIOObjectPropertySelector kCMIOControlPropertyScope = Cmio::code('c', 's', 'c', 'p');
constexpr CMIOObjectPropertySelector kCMIOControlPropertyVariant = Cmio::code('c', 'v', 'a', 'r');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyAVCDeviceSignalMode = Cmio::code('a', 'v', 's', 'm');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyAVCDeviceType = Cmio::code('a', 'v', 'c', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyCanProcessAVCCommand = Cmio::code('p', 'm', 'a', 'c');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyCanProcessRS422Command = Cmio::code('r', '4', '2', '2');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyCanSwitchFrameRatesWithoutFrameDrops = Cmio::code('f', 'r', 'n', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyClientSyncDiscontinuity = Cmio::code('p', 'm', 's', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceCanBeDefaultDevice = Cmio::code('d', 'f', 'l', 't');
// Serves as a signal to listeners in CoreMediaIO: the change notification is the message, and the
// value read back carries no meaning of its own.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceHasChanged = Cmio::code('d', 'i', 'f', 'f');
// By CoreMediaIO convention the value is 1 while the device is usable and 0 once it has gone, so
// an object id can outlive the hardware it stands for.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceIsAlive = Cmio::code('l', 'i', 'v', 'n');
// Differs from 'gone' below in reach: this one covers use by the calling process, the next one use
// by any process on the machine. A camera opened by another application can thus read 0 here and 1
// there.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceIsRunning = Cmio::code('g', 'o', 'i', 'n');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceIsRunningSomewhere = Cmio::code('g', 'o', 'n', 'e');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceMaster = Cmio::code('p', 'm', 'n', 'h');
// The trailing space is part of the code, since a code has four characters and this word has
// three. The text it yields identifies one device across launches, whereas object ids are handed
// out afresh and must not be stored.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyDeviceUID = Cmio::code('u', 'i', 'd', ' ');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyExcludeNonDALAccess = Cmio::code('i', 'x', 'n', 'a');
// The value is a process id, not a flag: CoreMediaIO uses -1 for a device nobody holds
// exclusively, so testing it for zero or non-zero gives the wrong answer.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyHogMode = Cmio::code('o', 'i', 'n', 'k');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyIIDCCSRData = Cmio::code('c', 's', 'r', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyIIDCInitialUnitSpace = Cmio::code('i', 'u', 'n', 's');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyLatency = Cmio::code('l', 't', 'n', 'c');
// Differs from the next code in the third letter alone ('plsd' against 'plud'). This one names an
// audio device that also runs in step with the camera, so the two answers are not interchangeable.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID = Cmio::code('p', 'l', 's', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyLinkedCoreAudioDeviceUID = Cmio::code('p', 'l', 'u', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyLocation = Cmio::code('d', 'l', 'o', 'c');
// Two cameras of the same model give the same text here, so this value can group devices but
// cannot tell them apart; the device UID does that.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyModelUID = Cmio::code('m', 'u', 'i', 'd');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyPlugIn = Cmio::code('p', 'l', 'u', 'g');
constexpr CMIOObjectPropertySelector kCMIODevicePropertySMPTETimeCallback = Cmio::code('p', 'l', 't', 'c');
// This and the two constants after it go in the scope argument of a property call, not in the
// selector argument. They have rows in the table as well, so a logged scope can be named by the
// same search.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyScopeInput = Cmio::code('i', 'n', 'p', 't');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyScopeOutput = Cmio::code('o', 'u', 't', 'p');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyScopePlayThrough = Cmio::code('p', 't', 'r', 'u');
// The answer has a variable length, a count followed by one entry per stream, so the size has to
// be asked for before a buffer is set aside.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyStreamConfiguration = Cmio::code('s', 'l', 'a', 'y');
// Yields an array of stream ids, with the size given in bytes. With four-byte ids, a reported size
// of 12 means 3 streams, and a size of 0 means the device has none in the scope asked for.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyStreams = Cmio::code('s', 't', 'm', '#');
// One letter apart from 'sbys' among the hardware selectors: this one is asked of a single device,
// that one of the system object.
constexpr CMIOObjectPropertySelector kCMIODevicePropertySuspendedByUser = Cmio::code('s', 'b', 'y', 'u');
// The value is another four-character code naming the kind of connection, so it should be printed
// as characters; the table here does not cover such values.
constexpr CMIOObjectPropertySelector kCMIODevicePropertyTransportType = Cmio::code('t', 'r', 'a', 'n');
constexpr CMIOObjectPropertySelector kCMIODevicePropertyVideoDigitizerComponents = Cmio::code('v', 'd', 'i', 'g');
// Set to 1 on the system object, this lets attached phones and tablets show up as capture devices
// on macOS. They arrive some time after the call, so a device list read at once may not hold them
// yet.
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyAllowScreenCaptureDevices = Cmio::code('y', 'e', 's', ' ');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyAllowWirelessScreenCaptureDevices = Cmio::code('w', 's', 'c', 'd');
// Case counts in these codes: this one and 'dOut' have a capital second letter, and 'din ' would
// be a different number that matches no selector here.
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyDefaultInputDevice = Cmio::code('d', 'I', 'n', ' ');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyDefaultOutputDevice = Cmio::code('d', 'O', 'u', 't');
// Not to be confused with 'uid ': this one goes to the system object and turns a UID into an
// object id. The caller passes a structure that points at both the input text and the space for
// the result, so the data buffer is read as well as written.
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyDeviceForUID = Cmio::code('d', 'u', 'i', 'd');
// The '#' ending marks a list here, as it does in 'stm#' and 'nfr#'. Like the streams, the list is
// sized in bytes and can change between the size query and the read when a camera is plugged in.
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyDevices = Cmio::code('d', 'e', 'v', '#');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyIsInitingOrExiting = Cmio::code('i', 'n', 'o', 't');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyPlugInForBundleID = Cmio::code('p', 'i', 'b', 'i');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyProcessIsMaster = Cmio::code('m', 'a', 's', 't');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertySleepingIsAllowed = Cmio::code('s', 'l', 'e', 'p');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertySuspendedBySystem = Cmio::code('s', 'b', 'y', 's');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyUnloadingIsAllowed = Cmio::code('u', 'n', 'l', 'd');
constexpr CMIOObjectPropertySelector kCMIOHardwarePropertyUserSessionIsActiveOrHeadless = Cmio::code('u', 's', 'e', 'r');
// The answer is a class id, also a four-character code, telling whether an object is for instance
// a device or a stream. Checking it first avoids asking an object for properties its class does
// not have.
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyClass = Cmio::code('c', 'l', 'a', 's');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyCreator = Cmio::code('o', 'p', 'l', 'g');
// This code and the two after it differ in their middle letters alone: 'lccn' for the category,
// 'lchn' for the name, 'lcnn' for the number. A slip between them still compiles and asks for the
// wrong text.
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyElementCategoryName = Cmio::code('l', 'c', 'c', 'n');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyElementName = Cmio::code('l', 'c', 'h', 'n');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyElementNumberName = Cmio::code('l', 'c', 'n', 'n');
// The value that goes with this and with 'lisr' is a property address, made of selector, scope and
// element, which tells the object which of its properties gained or lost a listener.
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyListenerAdded = Cmio::code('l', 'i', 's', 'a');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyListenerRemoved = Cmio::code('l', 'i', 's', 'r');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyManufacturer = Cmio::code('l', 'm', 'a', 'k');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyName = Cmio::code('l', 'n', 'a', 'm');
// Looks down the object tree, while the owner code on the next line looks up. A plug-in owns its
// devices and a device owns its streams, so both answers have to agree with the owner given when
// each object was created.
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyOwnedObjects = Cmio::code('o', 'w', 'n', 'd');
constexpr CMIOObjectPropertySelector kCMIOObjectPropertyOwner = Cmio::code('s', 't', 'd', 'v');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyCanProcessDeckCommand = Cmio::code('p', 'd', 'c', 'd');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyClock = Cmio::code('p', 'm', 'c', 'l');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeck = Cmio::code('d', 'e', 'c', 'k');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeckCueing = Cmio::code('c', 'u', 'e', 'n');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeckDropness = Cmio::code('d', 'r', 'o', 'p');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeckFrameNumber = Cmio::code('t', 'c', 'o', 'd');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeckLocal = Cmio::code('l', 'o', 'c', 'l');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeckThreaded = Cmio::code('t', 'h', 'r', 'd');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDeviceSyncTimeoutInMSec = Cmio::code('p', 'd', 's', 't');
// In CoreMediaIO 1 means an input stream, which delivers frames to the application, and 0 an
// output stream. A camera's stream therefore answers 1, and a zeroed buffer after a failed read
// looks like an output.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyDirection = Cmio::code('s', 'd', 'i', 'r');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyEndOfData = Cmio::code('p', 'e', 'n', 'd');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFirstOutputPresentationTimeStamp = Cmio::code('p', 'o', 'p', 't');
// Gives the one format now in use, while 'pfta' gives an array of those on offer. Both hand back a
// Core Foundation style reference, so the data size is that of a pointer, however many formats the
// array holds.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFormatDescription = Cmio::code('p', 'f', 't', ' ');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFormatDescriptions = Cmio::code('p', 'f', 't', 'a');
// The rate is a 64-bit float, so 29.97 is not exact and should be compared with a tolerance. A
// buffer of 4 bytes is too small for it.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFrameRate = Cmio::code('n', 'f', 'r', 't');
// Yields pairs of a lowest and a highest rate, whereas 'nfr#' yields single rates. At 16 bytes a
// pair and 8 bytes a rate, a size of 16 means one range here but two rates there.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFrameRateRanges = Cmio::code('f', 'r', 'r', 'g');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyFrameRates = Cmio::code('n', 'f', 'r', '#');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyInitialPresentationTimeStampForLinkedAndSyncedAudio = Cmio::code('i', 'p', 'l', 's');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyMinimumFrameRate = Cmio::code('m', 'f', 'r', 't');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyNoDataEventCount = Cmio::code('n', 'm', 'd', 'e');
// The last character is the digit one, not a lower-case L. The value counts milliseconds, as the
// name's ending says, so half a second is 500.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyNoDataTimeoutInMSec = Cmio::code('p', 'm', 'n', '1');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyOutputBufferQueueSize = Cmio::code('o', 'b', 'q', 's');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyOutputBufferRepeatCount = Cmio::code('o', 'b', 'r', 'c');
// 'obuc' counts the times the output ran dry and 'obrc', just above, the times a buffer was shown
// again; the third letter is all that separates them.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyOutputBufferUnderrunCount = Cmio::code('o', 'b', 'u', 'c');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyOutputBuffersNeededForThrottledPlayback = Cmio::code('m', 'i', 'f', 'f');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyOutputBuffersRequiredForStartup = Cmio::code('o', 'b', 'r', 's');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyPreferredFormatDescription = Cmio::code('p', 'r', 'f', 'd');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyPreferredFrameRate = Cmio::code('p', 'r', 'f', 'r');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyScheduledOutputNotificationProc = Cmio::code('s', 'o', 'n', 'p');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyStartingChannel = Cmio::code('s', 'c', 'h', 'n');
// Shares its first three letters with 'stm#', the device's stream list, so a log that drops the
// last character cannot tell the two apart.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyStillImage = Cmio::code('s', 't', 'm', 'g');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyStillImageFormatDescriptions = Cmio::code('s', 't', 'f', 't');
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyTerminalType = Cmio::code('t', 'e', 'r', 'm');
// Defined from the device constant so that the two cannot drift apart. Being equal, they cannot
// both be case labels in one switch; the object's class has to decide which is meant. The table
// has no row for this name, so a search for 'ltnc' gives the device constant's name even when a
// stream was asked.
constexpr CMIOObjectPropertySelector kCMIOStreamPropertyLatency = kCMIODevicePropertyLatency;

// One row of the reverse lookup. The rows below are filled by position, so swapping the two
// members would break every one of them. The table follows declaration order, not numeric order,
// which calls for a linear search and rules out a binary one; it has no closing empty row, so
// loops must go by the array's size.
struct CmioSelectorName
{
    // The search key. No value occurs in two rows, so the first match is the sole match; an
    // unlisted code matches nothing, and the caller needs a fallback such as printing the number.
    CMIOObjectPropertySelector selector;
    // Points at a string literal, which lives as long as the program: it can be kept without
    // copying and must not be freed.
    const char *name;
};

// Every selector above with its constant's name, one row each.
constexpr CmioSelectorName kCmioSelectorNames[] = {
    {kCMIOControlPropertyElement, "kCMIOControlPropertyElement"},
    {kCMIOControlPropertyScope, "kCMIOControlPropertyScope"},
    {kCMIOControlPropertyVariant, "kCMIOControlPropertyVariant"},
    {kCMIODevicePropertyAVCDeviceSignalMode, "kCMIODevicePropertyAVCDeviceSignalMode"},
    {kCMIODevicePropertyAVCDeviceType, "kCMIODevicePropertyAVCDeviceType"},
    {kCMIODevicePropertyCanProcessAVCCommand, "kCMIODevicePropertyCanProcessAVCCommand"},
    {kCMIODevicePropertyCanProcessRS422Command, "kCMIODevicePropertyCanProcessRS422Command"},
    {kCMIODevicePropertyCanSwitchFrameRatesWithoutFrameDrops, "kCMIODevicePropertyCanSwitchFrameRatesWithoutFrameDrops"},
    {kCMIODevicePropertyClientSyncDiscontinuity, "kCMIODevicePropertyClientSyncDiscontinuity"},
    {kCMIODevicePropertyDeviceCanBeDefaultDevice, "kCMIODevicePropertyDeviceCanBeDefaultDevice"},
    {kCMIODevicePropertyDeviceHasChanged, "kCMIODevicePropertyDeviceHasChanged"},
    {kCMIODevicePropertyDeviceIsAlive, "kCMIODevicePropertyDeviceIsAlive"},
    {kCMIODevicePropertyDeviceIsRunning, "kCMIODevicePropertyDeviceIsRunning"},
    {kCMIODevicePropertyDeviceIsRunningSomewhere, "kCMIODevicePropertyDeviceIsRunningSomewhere"},
    {kCMIODevicePropertyDeviceMaster, "kCMIODevicePropertyDeviceMaster"},
    {kCMIODevicePropertyDeviceUID, "kCMIODevicePropertyDeviceUID"},
    {kCMIODevicePropertyExcludeNonDALAccess, "kCMIODevicePropertyExcludeNonDALAccess"},
    {kCMIODevicePropertyHogMode, "kCMIODevicePropertyHogMode"},
    {kCMIODevicePropertyIIDCCSRData, "kCMIODevicePropertyIIDCCSRData"},
    {kCMIODevicePropertyIIDCInitialUnitSpace, "kCMIODevicePropertyIIDCInitialUnitSpace"},
    {kCMIODevicePropertyLatency, "kCMIODevicePropertyLatency"},
    {kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID, "kCMIODevicePropertyLinkedAndSyncedCoreAudioDeviceUID"},
    {kCMIODevicePropertyLinkedCoreAudioDeviceUID, "kCMIODevicePropertyLinkedCoreAudioDeviceUID"},
    {kCMIODevicePropertyLocation, "kCMIODevicePropertyLocation"},
    {kCMIODevicePropertyModelUID, "kCMIODevicePropertyModelUID"},
    {kCMIODevicePropertyPlugIn, "kCMIODevicePropertyPlugIn"},
    {kCMIODevicePropertySMPTETimeCallback, "kCMIODevicePropertySMPTETimeCallback"},
    {kCMIODevicePropertyScopeInput, "kCMIODevicePropertyScopeInput"},
    {kCMIODevicePropertyScopeOutput, "kCMIODevicePropertyScopeOutput"},
    {kCMIODevicePropertyScopePlayThrough, "kCMIODevicePropertyScopePlayThrough"},
    {kCMIODevicePropertyStreamConfiguration, "kCMIODevicePropertyStreamConfiguration"},
    {kCMIODevicePropertyStreams, "kCMIODevicePropertyStreams"},
    {kCMIODevicePropertySuspendedByUser, "kCMIODevicePropertySuspendedByUser"},
    {kCMIODevicePropertyTransportType, "kCMIODevicePropertyTransportType"},
    {kCMIODevicePropertyVideoDigitizerComponents, "kCMIODevicePropertyVideoDigitizerComponents"},
    {kCMIOHardwarePropertyAllowScreenCaptureDevices, "kCMIOHardwarePropertyAllowScreenCaptureDevices"},
    {kCMIOHardwarePropertyAllowWirelessScreenCaptureDevices, "kCMIOHardwarePropertyAllowWirelessScreenCaptureDevices"},
    {kCMIOHardwarePropertyDefaultInputDevice, "kCMIOHardwarePropertyDefaultInputDevice"},
    {kCMIOHardwarePropertyDefaultOutputDevice, "kCMIOHardwarePropertyDefaultOutputDevice"},
    {kCMIOHardwarePropertyDeviceForUID, "kCMIOHardwarePropertyDeviceForUID"},
    {kCMIOHardwarePropertyDevices, "kCMIOHardwarePropertyDevices"},
    {kCMIOHardwarePropertyIsInitingOrExiting, "kCMIOHardwarePropertyIsInitingOrExiting"},
    {kCMIOHardwarePropertyPlugInForBundleID, "kCMIOHardwarePropertyPlugInForBundleID"},
    {kCMIOHardwarePropertyProcessIsMaster, "kCMIOHardwarePropertyProcessIsMaster"},
    {kCMIOHardwarePropertySleepingIsAllowed, "kCMIOHardwarePropertySleepingIsAllowed"},
    {kCMIOHardwarePropertySuspendedBySystem, "kCMIOHardwarePropertySuspendedBySystem"},
    {kCMIOHardwarePropertyUnloadingIsAllowed, "kCMIOHardwarePropertyUnloadingIsAllowed"},
    {kCMIOHardwarePropertyUserSessionIsActiveOrHeadless, "kCMIOHardwarePropertyUserSessionIsActiveOrHeadless"},
    {kCMIOObjectPropertyClass, "kCMIOObjectPropertyClass"},
    {kCMIOObjectPropertyCreator, "kCMIOObjectPropertyCreator"},
    {kCMIOObjectPropertyElementCategoryName, "kCMIOObjectPropertyElementCategoryName"},
    {kCMIOObjectPropertyElementName, "kCMIOObjectPropertyElementName"},
    {kCMIOObjectPropertyElementNumberName, "kCMIOObjectPropertyElementNumberName"},
    {kCMIOObjectPropertyListenerAdded, "kCMIOObjectPropertyListenerAdded"},
    {kCMIOObjectPropertyListenerRemoved, "kCMIOObjectPropertyListenerRemoved"},
    {kCMIOObjectPropertyManufacturer, "kCMIOObjectPropertyManufacturer"},
    {kCMIOObjectPropertyName, "kCMIOObjectPropertyName"},
    {kCMIOObjectPropertyOwnedObjects, "kCMIOObjectPropertyOwnedObjects"},
    {kCMIOObjectPropertyOwner, "kCMIOObjectPropertyOwner"},
    {kCMIOStreamPropertyCanProcessDeckCommand, "kCMIOStreamPropertyCanProcessDeckCommand"},
    {kCMIOStreamPropertyClock, "kCMIOStreamPropertyClock"},
    {kCMIOStreamPropertyDeck, "kCMIOStreamPropertyDeck"},
    {kCMIOStreamPropertyDeckCueing, "kCMIOStreamPropertyDeckCueing"},
    {kCMIOStreamPropertyDeckDropness, "kCMIOStreamPropertyDeckDropness"},
    {kCMIOStreamPropertyDeckFrameNumber, "kCMIOStreamPropertyDeckFrameNumber"},
    {kCMIOStreamPropertyDeckLocal, "kCMIOStreamPropertyDeckLocal"},
    {kCMIOStreamPropertyDeckThreaded, "kCMIOStreamPropertyDeckThreaded"},
    {kCMIOStreamPropertyDeviceSyncTimeoutInMSec, "kCMIOStreamPropertyDeviceSyncTimeoutInMSec"},
    {kCMIOStreamPropertyDirection, "kCMIOStreamPropertyDirection"},
    {kCMIOStreamPropertyEndOfData, "kCMIOStreamPropertyEndOfData"},
    {kCMIOStreamPropertyFirstOutputPresentationTimeStamp, "kCMIOStreamPropertyFirstOutputPresentationTimeStamp"},
    {kCMIOStreamPropertyFormatDescription, "kCMIOStreamPropertyFormatDescription"},
    {kCMIOStreamPropertyFormatDescriptions, "kCMIOStreamPropertyFormatDescriptions"},
    {kCMIOStreamPropertyFrameRate, "kCMIOStreamPropertyFrameRate"},
    {kCMIOStreamPropertyFrameRateRanges, "kCMIOStreamPropertyFrameRateRanges"},
    {kCMIOStreamPropertyFrameRates, "kCMIOStreamPropertyFrameRates"},
    {kCMIOStreamPropertyInitialPresentationTimeStampForLinkedAndSyncedAudio, "kCMIOStreamPropertyInitialPresentationTimeStampForLinkedAndSyncedAudio"},
    {kCMIOStreamPropertyMinimumFrameRate, "kCMIOStreamPropertyMinimumFrameRate"},
    {kCMIOStreamPropertyNoDataEventCount, "kCMIOStreamPropertyNoDataEventCount"},
    {kCMIOStreamPropertyNoDataTimeoutInMSec, "kCMIOStreamPropertyNoDataTimeoutInMSec"},
    {kCMIOStreamPropertyOutputBufferQueueSize, "kCMIOStreamPropertyOutputBufferQueueSize"},
    {kCMIOStreamPropertyOutputBufferRepeatCount, "kCMIOStreamPropertyOutputBufferRepeatCount"},
    {kCMIOStreamPropertyOutputBufferUnderrunCount, "kCMIOStreamPropertyOutputBufferUnderrunCount"},
    {kCMIOStreamPropertyOutputBuffersNeededForThrottledPlayback, "kCMIOStreamPropertyOutputBuffersNeededForThrottledPlayback"},
    {kCMIOStreamPropertyOutputBuffersRequiredForStartup, "kCMIOStreamPropertyOutputBuffersRequiredForStartup"},
    {kCMIOStreamPropertyPreferredFormatDescription, "kCMIOStreamPropertyPreferredFormatDescription"},
    {kCMIOStreamPropertyPreferredFrameRate, "kCMIOStreamPropertyPreferredFrameRate"},
    {kCMIOStreamPropertyScheduledOutputNotificationProc, "kCMIOStreamPropertyScheduledOutputNotificationProc"},
    {kCMIOStreamPropertyStartingChannel, "kCMIOStreamPropertyStartingChannel"},
    {kCMIOStreamPropertyStillImage, "kCMIOStreamPropertyStillImage"},
    {kCMIOStreamPropertyStillImageFormatDescriptions, "kCMIOStreamPropertyStillImageFormatDescriptions"},
    {kCMIOStreamPropertyTerminalType, "kCMIOStreamPropertyTerminalType"},
};
