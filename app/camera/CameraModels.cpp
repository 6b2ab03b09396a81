#include "CameraModels.h"

namespace {

struct ModelRow
{
    quint16 productId;
    const char *name;
};

// In identifier order; the speakerphones and the dongle follow the cameras.
const ModelRow kModels[] = {
    {0x0101, "RL46"},       {0x0102, "OPT47"},      {0x0103, "RL21"},       {0x0104, "OPT48"},
    {0x0105, "OPT31"},      {0x0106, "RL23"},       {0x0107, "TX35"},       {0x0108, "OPT49"},
    {0x0109, "OPT31+"},     {0x010a, "TX35+"},      {0x010b, "OPT49HI"},    {0x010c, "OPT47 Pro"},
    {0x010d, "RL46 Pro"},   {0x010e, "TX38"},       {0x010f, "TX12"},       {0x0110, "OPT14"},
    {0x0111, "OPT47 Pro2"}, {0x0112, "RL46 Pro2"},  {0x0113, "OPT14 Content Camera"},
    {0x0114, "OPT51"},      {0x0115, "OPT53"},      {0x0116, "TX35 Pro"},   {0x0117, "OPT47 Pro3"},
    {0x0118, "RL46 Pro3"},
};
const int kCameraCount = int(sizeof(kModels) / sizeof(kModels[0]));

const ModelRow kOtherProducts[] = {
    {0x0201, "HALO63"}, {0x0202, "Expansion HALO"}, {0x0203, "HALO61"}, {0x0204, "HALO80"}, {0x0205, "Zoltlink"},
};

} // namespace

quint16 CameraModels::productIdOf(const QString &modelName)
{
    for (const ModelRow &row : kModels) {
        if (modelName == QLatin1String(row.name))
            return row.productId;
    }
    for (const ModelRow &row : kOtherProducts) {
        if (modelName == QLatin1String(row.name))
            return row.productId;
    }
    return 0;
}

QString CameraModels::modelNameForProduct(quint16 productId, const QString &captureName)
{
    for (int i = 0; i < kCameraCount; ++i) {
        if (kModels[i].productId != productId)
            continue;
        if (i == 0 && captureName.contains(QLatin1String("RL46+")))
            return QStringLiteral("RL46+");
        return QLatin1String(kModels[i].name);
    }
    if (isType1Product(productId)) {
        QString name = captureName;
        name.remove(QStringLiteral("Zolt "));
        name.remove(QLatin1Char(' '));
        return name;
    }
    return QString();
}

bool CameraModels::isType1Product(quint16 productId)
{
    return productId >= kType1First && productId <= kType1Last;
}

bool CameraModels::isPro3Product(quint16 productId)
{
    return productId == productIdOf(QStringLiteral("RL46 Pro3")) || productId == productIdOf(QStringLiteral("OPT47 Pro3"));
}

QString CameraModels::makerVendorHex()
{
    return QString::number(kMakerVendorId, 16);
}
