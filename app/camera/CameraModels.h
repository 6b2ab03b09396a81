#pragma once

#include <QString>

// The maker's USB identifiers and the model names of its products, answered
// from the model table (ModelTraits).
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

    // The model name of one of the maker's cameras: the table's name, or a
    // variant's that the capture name holds (one product id, two models);
    // for the type-1 line the capture name without the maker prefix and
    // blanks; else empty.
    static QString modelNameForProduct(quint16 productId, const QString &captureName);

    // The model a HID-only device of the maker is listed by: a speakerphone
    // (or its expansion microphone) by product id, else empty.
    static QString hidOnlyModelName(quint16 productId);
    // The model a HID-only link device is listed by.
    static QString linkDongleModelName();

    static bool isType1Product(quint16 productId);
    // The Pro3 line, whose controls sit on their own units.
    static bool isPro3Product(quint16 productId);

    // The maker's vendor identifier as the capture unique ids carry it:
    // lower-case hexadecimal without leading zeros.
    static QString makerVendorHex();
};
