#pragma once

#include <QString>

// The maker's USB identifiers and model names: the one place that holds
// them, so the tables stay data and the numbers are not spread around.
class CameraModels
{
public:
    static constexpr quint16 kMakerVendorId = 0x34a1;
    // Products of the type-1 line take their model name from the capture
    // device's name.
    static constexpr quint16 kType1First = 0x0800;
    static constexpr quint16 kType1Last = 0x08ff;

    // Product identifier of a model name of the table; 0 when unknown.
    static quint16 productIdOf(const QString &modelName);

    // The model name of one of the maker's products: the table's name (RL46
    // reads "RL46+" when the capture name holds "RL46+"); for the type-1
    // line the capture name without "Zolt " and blanks; else empty.
    static QString modelNameForProduct(quint16 productId, const QString &captureName);

    static bool isType1Product(quint16 productId);
    // RL46 Pro3 and OPT47 Pro3, whose controls sit on their own units.
    static bool isPro3Product(quint16 productId);

    // The maker's vendor identifier as the capture unique ids carry it:
    // lower-case hexadecimal without leading zeros.
    static QString makerVendorHex();
};
