/*
 * Answers questions about product ids and model names by finding a ModelTraits row and checking
 * what kind of row it is; the type-1 line is recognised by its number range alone and named from
 * the capture name.
 */
#include "CameraModels.h"

#include "ModelTraits.h"

quint16 CameraModels::productIdOf(const QString &modelName)
{
    const ModelTraits *row = ModelTraits::byModelName(modelName);
    return row ? row->productId : 0;
}

QString CameraModels::modelNameForProduct(quint16 productId, const QString &captureName)
{
    const ModelTraits *row = ModelTraits::byProductId(productId);
    // A camera row in the table wins over the type-1 range test below, so an id within that range
    // still gets its table name if it has one.
    if (row && row->isCamera()) {
        // A variant reported by the same product id names itself in the capture name.
        for (const ModelTraits *variant = ModelTraits::begin(); variant != ModelTraits::end(); ++variant) {
            if (variant->variantOf == productId && captureName.contains(QLatin1String(variant->name)))
                return variant->modelName();
        }
        return row->modelName();
    }
    if (isType1Product(productId)) {
        QString name = captureName;
        // Removal takes out every occurrence, so blanks inside the name go too: "A 10 B" becomes
        // "A10B".
        name.remove(ModelTraits::makerPrefix());
        name.remove(QLatin1Char(' '));
        return name;
    }
    return QString();
}

QString CameraModels::hidOnlyModelName(quint16 productId)
{
    const ModelTraits *row = ModelTraits::byProductId(productId);
    return row && row->isSpeakerphoneFamily() ? row->modelName() : QString();
}

QString CameraModels::linkDongleModelName()
{
    return ModelTraits::linkDongle().modelName();
}

bool CameraModels::isType1Product(quint16 productId)
{
    return productId >= kType1First && productId <= kType1Last;
}

bool CameraModels::isPro3Product(quint16 productId)
{
    const ModelTraits *row = ModelTraits::byProductId(productId);
    return row && row->line == ModelTraits::Line::Pro3;
}

QString CameraModels::makerVendorHex()
{
    return QString::number(kMakerVendorId, 16);
}
