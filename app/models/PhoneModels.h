#pragma once

#include <QString>

// The model choices of the speakerphone interfaces, as case-sensitive tests
// on the device name the back end reports (a test for "TX35" also matches
// "TX35+" and "TX35 Pro"). Kept as data in PhoneModels.cpp.
class PhoneModels
{
public:
    // Units counted from the status word's expansion bits (bit 14 valid).
    static bool countsExpansionUnits(const QString &name);
    // The main unit counts with the chained ones.
    static bool countsMainUnit(const QString &name);
    // Audio factory default: cameras reset elsewhere (nothing sent), the
    // models that take report 10 first, the rest report 49.
    static bool resetsElsewhere(const QString &name);
    static bool takesFirstFactoryReport(const QString &name);
    // The audio test counts units through the speakerphone status.
    static bool countsThroughStatus(const QString &name);
    // The test dialog records at once for these models when the page
    // reports their units connected.
    static bool recordsWhenConnected(const QString &name);
    // The speakerphone pages, letter case ignored: the models whose
    // settings load, the one with the sleep and expansion rows, the
    // diagnostic page's state, and the name the diagnostic page starts with.
    static bool loadsHaloSettings(const QString &name);
    static bool hasHalo61Rows(const QString &name);
    enum class DiagnosticKind { Halo61, Halo63, ExpansionHalo, None };
    static DiagnosticKind diagnosticKind(const QString &name);
    static bool isExpansionHalo(const QString &name);
    static QString firstDiagnosticName();
    // The models whose test dialog offers the audio dump (Control+D).
    static bool offersAudioDump(const QString &name);
    // The test dialog's picture of the model ("" keeps the default) and its wide layout.
    static QString testPicture(const QString &name);
    static bool hasWidePicture(const QString &name);
};
