/*
 * Answers yes-or-no model questions from the device name alone, without state: four tests compare
 * literal text, one asks ModelTraits.
 */
#include "AudioRoadModels.h"

#include "ModelTraits.h"

bool AudioRoadModels::givesMicLinkRecord(const QString &name)
{
    return name.contains(QLatin1String("HALO80"));
}

bool AudioRoadModels::keepsLinkSettings(const QString &name)
{
    const ModelTraits *model = ModelTraits::byModelName(name);
    // A name that ModelTraits does not find gives a null model, so the answer is then false.
    return model && model->has(ModelTraits::EdgeLinkOptions);
}

bool AudioRoadModels::readsLinkOptionsOnVideoHid(const QString &name)
{
    return name.contains(QLatin1String("RL46 Pro3"));
}

bool AudioRoadModels::hostsThreeDTracking(const QString &name)
{
    return name == QLatin1String("OPT51");
}

bool AudioRoadModels::hiddenAsSpeakerSource(const QString &name)
{
    return name.contains(QLatin1String("OPT53"), Qt::CaseInsensitive) || name.contains(QLatin1String("Zolt VSpk Device"))
           || name.contains(QLatin1String("Zolt VMic Device"));
}
