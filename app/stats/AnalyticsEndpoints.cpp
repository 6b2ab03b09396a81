/*
 * Fills a plain struct from the settings file, one read per field.
 */
#include "AnalyticsEndpoints.h"

#include "IniKeys.h"
#include "IniSettings.h"

AnalyticsEndpoints AnalyticsEndpoints::fromSettings()
{
    namespace K = IniKeys::BigDataApp;
    const IniSettings ini;
    // Trimming turns an address made of spaces into an empty one, which keeps that kind of request
    // switched off.
    auto read = [&ini](const QString &key) { return ini.value(K::File, K::Analytics, key).toString().trimmed(); };
    AnalyticsEndpoints out;
    out.pageViewAddress = read(K::PageViewAddress);
    out.eventAddress = read(K::EventAddress);
    out.geolocationAddress = read(K::GeolocationAddress);
    out.trackingId = read(K::TrackingId);
    out.measurementId = read(K::MeasurementId);
    out.apiSecret = read(K::ApiSecret);
    return out;
}
