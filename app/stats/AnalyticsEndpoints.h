#pragma once

#include <QString>

// Where the analytics client sends and under which ids: group "Analytics" of
// bigdataApp.ini. Base addresses carry their scheme ("https://host[:port]");
// an empty address means that kind of request is never made.
struct AnalyticsEndpoints
{
    QString pageViewAddress;    // version 1 page views, "/collect"
    QString eventAddress;       // GA4 events, "/mp/collect"
    QString geolocationAddress; // country lookup, "/json/?fields=61439"
    QString trackingId;
    QString measurementId;
    QString apiSecret; // rides in the event query; never logged

    static AnalyticsEndpoints fromSettings();
};
