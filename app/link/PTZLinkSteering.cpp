// Talker-position steering of the link engine.
#include "PTZLink.h"

#include "LogCategories.h"
#include "MicrophoneModels.h"
#include "PTZLinkHub.h"
#include "SteeringHelpers.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace Steering;

namespace {

constexpr double kDegrees = 57.29577951308232;
constexpr double kRadians = 0.017453292519943295;

// Angle between two horizontal directions; a zero-length one counts as 0.
double enclosedAngle(const PTZLink::Voice &a, const PTZLink::Voice &b)
{
    const double la = std::hypot(double(a.x), double(a.y));
    const double lenB = std::hypot(double(b.x), double(b.y));
    if (la == 0 || lenB == 0)
        return 0;
    const double cosine = (double(a.x) * b.x + double(a.y) * b.y) / (la * lenB);
    // Rounding can push the cosine of parallel directions just past 1, where acos gives NaN, hence
    // the clamp.
    return std::acos(std::clamp(cosine, -1.0, 1.0));
}

} // namespace

// Rotates the reported position by the microphone's mounting direction and shifts it by the
// position of the unit that heard it. With MicDirection 1, a quarter turn, a report of X 100, Y 0
// becomes x 0, y 100 before the shift.
MicPoint PTZLink::takeReport(const Link &link, int X, int Y, int Z, int TriggeredSpeakerphone)
{
    MicPoint base = link.micPosition(link.MainRefMic);
    const MicPoint unit = link.micPosition(TriggeredSpeakerphone);
    const double r = link.MicDirection * 90 * kRadians;
    // The position of a unit other than the main one is relative to the main one, so it is rotated
    // as well and added. For the main unit this is skipped, or its own position would count twice.
    if (link.MainRefMic != TriggeredSpeakerphone) {
        base.x = saturated(std::cos(r) * unit.x - std::sin(r) * unit.y + base.x);
        base.y = saturated(std::sin(r) * unit.x + std::cos(r) * unit.y + base.y);
        base.z = difference(base.z, unit.z);
    }
    qCDebug(lcLink) << "ReturnToPreset0Time : " << link.ReturnToPreset0Time * 1000;
    // Restarted by each report that gets this far, even one later ignored as a small move, so the
    // return comes only after that many seconds without reports.
    if (link.ReturnToPreset0Time > 0) {
        // The return goes to this link's camera, not whichever the hub shows then.
        halo80ReturnIsHalo80 = link.MicrophoneModel == MicrophoneModels::halo80Name();
        halo80ReturnCamera =
            halo80ReturnIsHalo80 || !link.SelectedCamera.isEmpty() ? link.SelectedCamera : link.CameraID;
        halo80ReturnFromReport = true;
        halo80GoPreset0Timer->start(link.ReturnToPreset0Time * 1000);
    }
    // The listeners get the raw position with the unit counted from 0, not the rotated one.
    emit updateAudioXYZ(TriggeredSpeakerphone - 1, X, Y, Z);
    MicPoint t;
    t.x = saturated(std::cos(r) * X - std::sin(r) * Y + base.x);
    t.y = saturated(std::sin(r) * X + std::cos(r) * Y + base.y);
    t.z = difference(base.z, Z);
    return t;
}

// Only works out and stores the aim; onCheckLockGoPreset() sends it. Reports are dropped during
// calibration, and so is one with all three coordinates 0.
void PTZLink::onTriggerGoPTZ(QString MicrophoneIP, int X, int Y, int Z, int CoverageArea, int TriggeredSpeakerphone)
{
    if (calibratingState == QLatin1String("true") || (X == 0 && Y == 0 && Z == 0))
        return;
    for (int i = 0; i < linkList.size(); ++i) {
        // A copy, because the calls below emit signals, and a connected slot may replace linkList
        // while this link is still in use.
        const Link link = linkList.at(i);
        if (link.MicrophoneIP != MicrophoneIP || link.LinkEnable != 1 || link.LinkType != kUsb)
            continue;
        const MicPoint t = takeReport(link, X, Y, Z, TriggeredSpeakerphone);
        Group group;
        const bool go = link.GroupView == 1 ? steerGroup(link, t, group) : steerSingle(i, CoverageArea, link, t, group);
        if (!go)
            return;
        // Group view aims at the point between the talkers, the single view at the talker just
        // heard.
        computeTarget(link, link.GroupView == 1 ? group.g : t, group);
    }
}

// Accepts a report only when the talker has moved far enough and the camera is free to move.
// Accepting it makes the position the new reference and marks the channel as sounding.
bool PTZLink::steerSingle(int i, int coverageArea, const Link &link, MicPoint t, Group &out)
{
    qCDebug(lcLink).noquote() << "TALKER_POSITIONS Coordinate : (" + point(t) + ")";
    qCDebug(lcLink).noquote() << "TALKER_POSITIONS Last Coordinate : (" + point(lastTalker) + ")";
    const int level = hub ? hub->getTrackingSpeedLevel(link.SelectedCamera) : 0;
    // Level 1 gives 750 pixels and a threshold of 60, level 2 gives 600 and 90, level 3 gives 450
    // and 120. Level 0, also used without a hub, counts as level 2, so a higher level means a
    // wider picture and fewer moves.
    const int u = level == 0 ? 1 : level - 1;
    int personPixels = 0;
    if (u >= 0 && u <= 2) {
        personPixels = 750 - 150 * u;
        const int threshold = 60 + 30 * u;
        talkerThreshold = MicPoint{threshold, threshold, threshold};
    }
    qCDebug(lcLink).noquote() << "DiffTalkerThreshold : (" + point(talkerThreshold) + ")";
    // lastTalker is left alone here, so a slow drift adds up against the last accepted position
    // until it passes the threshold.
    if (within(t, lastTalker, talkerThreshold)) {
        qCDebug(lcLink) << "Just A Little Bit Differet Postion Ignore!!!!!";
        resetTimer->start(kResetMs);
        return false;
    }
    const bool videoUsed = hub && hub->getVideoUsed(link.SelectedCamera);
    const bool framing = hub && hub->getFramingState(link.SelectedCamera) == 1;
    if (!videoUsed)
        qCDebug(lcLink) << "TriggerGoPTZ Stop because of Video Closed.";
    if (framing)
        qCDebug(lcLink) << "TriggerGoPTZ Stop because of Framing.";
    // lastTalker is not updated, so the same position is tried again with the next report. Without
    // a hub the video counts as closed.
    if (!videoUsed || framing) {
        emit updatePTZNotify(0, 0, 0);
        return false;
    }
    // Lets the tick find this link through its coverage area; the trigger delay runs from this
    // moment. An area outside the channel range leaves the table as it is.
    if (coverageArea >= 1 && coverageArea <= Link::kChannels && hasRow(i))
        soundStart[i][coverageArea - 1] = now();
    lastTalker = t;
    resetTimer->start(kResetMs);
    out = Group{t, 50, personPixels, 0};
    return true;
}

// Extends the newest voice or appends another. It needs lastTalker as the previous report left it,
// so steerGroup() updates that only afterwards.
void PTZLink::updateVoices(MicPoint t, const QString &camera, bool withCamera)
{
    const qint64 at = now();
    const auto voiceLine = [](const char *lead, const Voice &v) {
        return QStringLiteral("%1(%2) VoiceStart : %3 Duration : %4")
            .arg(QLatin1String(lead), point(MicPoint{v.x, v.y, v.z}))
            .arg(v.start)
            .arg(v.duration);
    };
    if (voiceHistory.isEmpty()) {
        voiceHistory << Voice{at, 0, t.x, t.y, t.z, camera};
    } else {
        qCDebug(lcLink).noquote() << "(" + point(t) + "), Last (" + point(lastTalker) + ") StopTime : "
                                  << voiceStopTime;
        // A pause of 2000 ms or more after a stop begins a new voice even at the same place.
        const bool samePlace = distance(t.x, lastTalker.x) < talkerThreshold.x
                               && distance(t.y, lastTalker.y) < talkerThreshold.y
                               && distance(t.z, lastTalker.z) < talkerThreshold.z
                               && !(voiceStopTime != 0 && at - voiceStopTime > 1999);
        if (samePlace) {
            Voice &last = voiceHistory.last();
            // Adds the time since the previous report: reports 400 ms apart lengthen the voice by
            // 400.
            last.duration = last.duration + qint32(at) - lastVoiceUpdate;
            qCDebug(lcLink).noquote() << voiceLine("The Same Position : ", last);
        } else {
            const auto known = std::find_if(voiceHistory.cbegin(), voiceHistory.cend(), [&](const Voice &v) {
                return within(t, MicPoint{v.x, v.y, v.z}, MicPoint{9, 9, 9});
            });
            if (known != voiceHistory.cend()) {
                // A talker heard before, within 9 on each axis, gets the stored coordinates again,
                // so repeated turns do not scatter. The new entry is built before the list grows,
                // which may invalidate known.
                voiceHistory << Voice{at, 0, known->x, known->y, known->z, known->camera};
                qCDebug(lcLink).noquote() << voiceLine("The Existed Position : ", voiceHistory.last());
            } else {
                voiceHistory << Voice{at, 0, t.x, t.y, t.z, camera};
                qCDebug(lcLink).noquote() << voiceLine("The New Position : ", voiceHistory.last());
            }
        }
        voiceStopTime = 0;
    }
    lastVoiceUpdate = qint32(at);
    for (int i = 0; i < voiceHistory.size(); ++i) {
        const Voice &v = voiceHistory.at(i);
        QString line = QStringLiteral("GroupVoices %1 : ").arg(i) + voiceLine("", v);
        if (withCamera)
            line += QStringLiteral(" GoPTZCameraSN : ") + v.camera;
        qCDebug(lcLink).noquote() << line;
    }
}

// Aims at the newest voice unless the recent ones look like a conversation; then widestPair()
// frames the two furthest apart in angle. Turns of 5 to 10 seconds and turns under 5 seconds are
// judged by separate rules.
bool PTZLink::steerGroup(const Link &link, MicPoint t, Group &out)
{
    updateVoices(t, QString(), false);
    const int n = voiceHistory.size();
    // The silence between a voice and the next: one that starts at 1000 and lasts 6000, followed
    // by one at 9000, gives 2000.
    const auto gap = [this](int earlier) {
        const Voice &a = voiceHistory.at(earlier);
        return voiceHistory.at(earlier + 1).start - (a.start + a.duration);
    };
    const Voice &newest = voiceHistory.last();
    Group group{MicPoint{newest.x, newest.y, newest.z}, 50, 600, 0};
    if (n >= 2) {
        const int d = voiceHistory.at(n - 2).duration;
        if (d >= 5000 && d <= 10000) {
            qCDebug(lcLink) << "From Last Voice : " << gap(n - 2);
            if (gap(n - 2) < 7000) {
                // Counts the unbroken run of such turns before the newest voice. With four voices,
                // the first three lasting 6, 7 and 8 seconds with short gaps, c reaches 3 and all
                // four are compared; with fewer turns the newest voice stays the aim.
                int c = 1;
                for (int k = n - 1; k >= 2; --k) {
                    qCDebug(lcLink) << "From Last Voice : " << gap(k - 2);
                    const int lasted = voiceHistory.at(k - 2).duration;
                    if (lasted < 5000 || lasted > 10000 || gap(k - 2) >= 7000)
                        break;
                    ++c;
                }
                if (c > 2)
                    group = widestPair(c + 1, false);
            }
        } else if (d < 5000 && newest.duration <= 5000) {
            // Counts the short turns before the newest. For durations 6000, 2000, 3000 and 1000, c
            // stops at 2 on meeting the 6000, so the last three voices are compared, with the
            // height cap.
            int c = 1;
            for (int k = n - 3; k >= 0 && voiceHistory.at(k).duration <= 4999; --k)
                ++c;
            group = widestPair(c + 1, true);
        }
    }
    if (!within(t, lastTalker, talkerThreshold))
        lastTalker = t;
    qCDebug(lcLink).noquote() << "Group Target Coordinate : (" + point(group.g) + ") PeopleDistance : "
                              << group.peopleDistance << " , PersonPixels : " << group.personPixels;
    qCDebug(lcLink).noquote() << "Group Target Last Coordinate : (" + point(groupTarget) + ") PeopleDistance : "
                              << lastPeopleDistance << " , PersonPixels : " << lastPersonPixels;
    // Trimmed only after the group is chosen, since newest and the indexes above refer to the list
    // as it was.
    while (voiceHistory.size() > kMaxVoices)
        voiceHistory.removeFirst();
    resetTimer->start(kResetMs);
    // Compared with the last accepted group, not the last report. The step from 600 to 1200 pixels
    // exceeds the tolerance, so going from one talker to a spread pair passes even if the centre
    // stays.
    if (within(group.g, groupTarget, MicPoint{50, 50, 50})
        && std::abs(group.peopleDistance - lastPeopleDistance) <= peopleDistanceTolerance
        && std::abs(group.personPixels - lastPersonPixels) <= personPixelsTolerance) {
        qCDebug(lcLink) << "Just A Little Bit Differet Postion Ignore!!!!!";
        return false;
    }
    // groupTarget is not updated here, so the same group is tried again once the camera stops
    // framing.
    if (hub && hub->getFramingState(link.SelectedCamera) == 1) {
        qCDebug(lcLink) << "TriggerGoPTZ is Framing";
        emit updatePTZNotify(0, 0, 0);
        return false;
    }
    groupTarget = group.g;
    lastPeopleDistance = saturated(group.peopleDistance);
    lastPersonPixels = group.personPixels;
    out = group;
    return true;
}

// Takes the two of the last count voices with the widest angle between them and places a point C
// in the direction of the farther one, at the distance of the nearer one N. The aim is the middle
// of N and C. For (100, 0) and (0, 300), C is (0, 100), the aim is (50, 50) and the people
// distance about 141.
PTZLink::Group PTZLink::widestPair(int count, bool withD) const
{
    const int n = voiceHistory.size();
    const int lo = std::max(0, n - count);
    int bi = n - 1;
    int bj = n - 1;
    // Below any angle, so voices in one direction, with angle 0, still yield a pair.
    double best = -1;
    for (int i = n - 1; i >= lo; --i) {
        for (int j = n - 1; j >= lo; --j) {
            if (i == j)
                continue;
            const double angle = enclosedAngle(voiceHistory.at(i), voiceHistory.at(j));
            if (angle > best) {
                best = angle;
                bi = i;
                bj = j;
            }
        }
    }
    const Voice &a = voiceHistory.at(bi);
    const Voice &b = voiceHistory.at(bj);
    const double da = std::hypot(double(a.x), double(a.y));
    const double db = std::hypot(double(b.x), double(b.y));
    const Voice &nearV = da <= db ? a : b;
    const Voice &farV = da <= db ? b : a;
    const double nearLength = std::min(da, db);
    const double phi = std::atan2(double(farV.y), double(farV.x));
    const int cx = saturated(nearLength * std::cos(phi));
    const int cy = saturated(nearLength * std::sin(phi));
    Group group;
    // Summed in 64 bits, as two large coordinates could overflow an int before the halving.
    group.g = MicPoint{int((qint64(nearV.x) + cx) / 2), int((qint64(nearV.y) + cy) / 2),
                       int((qint64(a.z) + b.z) / 2)};
    const double dist = std::hypot(double(cx) - nearV.x, double(cy) - nearV.y);
    group.personPixels = dist < 50 ? 600 : 1200;
    // At least 50, which also keeps targetFor() from dividing by zero.
    group.peopleDistance = std::max(50.0, dist);
    group.d = 0;
    const double denominator = std::hypot(double(cy) - nearV.y, double(nearV.x) - cx);
    // Two voices at one place, or C on N, give no line and so no distance.
    if (withD && !(a.x == b.x && a.y == b.y) && denominator > 0) {
        // Distance of the farther voice from the line through N and C. In the example above the
        // line is x + y = 100, and (0, 300) lies about 141 from it.
        group.d = std::abs(double(farV.x) * (double(cy) - nearV.y) + double(farV.y) * (double(nearV.x) - cx)
                           + (double(cx) * nearV.y - double(cy) * nearV.x))
                  / denominator;
    }
    return group;
}

PTZLink::Target PTZLink::targetFor(MicPoint p, int panAlign, int cameraSetting, double peopleDistance,
                                   int personPixels, double d)
{
    double az = std::atan2(double(p.y), double(p.x)) * kDegrees;
    if (az < 0)
        az += 360;
    az -= panAlign;
    if (az >= 360)
        az -= 360;
    // Turns an angle counted from the x axis into a pan with 0 along y: 45 gives 45, 90 gives 0,
    // and 300 gives 150 instead of -210.
    double pan = az > 270 ? 360 - az + 90 : -az + 90;
    double tilt = std::atan2(double(p.z), std::hypot(double(p.x), double(p.y))) * kDegrees;
    // Reversed before the limits are applied, so a tilt of 50 becomes -50 and ends at -29.
    if (cameraSetting == 1) {
        pan = -pan;
        tilt = -tilt;
    }
    const double range = std::sqrt(double(p.z) * p.z + double(p.x) * p.x + double(p.y) * p.y) * 10;
    // Grows with range and shrinks as people stand further apart. For (300, 400, 0), 600 pixels
    // and a distance of 50, range is 5000 and zoom about 44.6.
    double zoom = personPixels * 0.0029 * (range / peopleDistance) / 3.9;
    if (d != 0) {
        // With d 100 and tilt -30 the height is 50; at range 5000 the cap is about 53.5, so a zoom
        // of 70 is lowered and one of 44.6 is kept.
        const double height = d * std::cos((tilt + 90) * kRadians);
        // No cap where the height vanishes.
        if (height != 0) {
            const double zth = range / height * 2.088 / 3.9;
            qCDebug(lcLink) << "PeopleDistanceOnPlaneXY : " << d << "  PeopleDistanceHeight : " << height;
            qCDebug(lcLink) << "ZoomTargetHeight : " << zth << "  ZoomTarget : " << zoom;
            if (zoom > zth)
                zoom = zth;
        }
    }
    // NaN would pass through std::clamp unchanged, so it is replaced first.
    const auto finiteOr = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    Target target;
    target.pan = float(std::clamp(finiteOr(pan, 0), -169.0, 169.0));
    target.tilt = float(std::clamp(finiteOr(tilt, 0), -29.0, 90.0));
    target.zoom = float(std::clamp(finiteOr(zoom, 10), 10.0, 120.0));
    return target;
}

// Replaces steerTarget without sending it; the next tick that chooses a HALO80 compares it with
// the last one sent. The spread d counts only in group view, so a single talker gets no height
// cap.
void PTZLink::computeTarget(const Link &link, MicPoint p, const Group &group)
{
    qCDebug(lcLink).noquote() << "TargetPosition (" + point(p) + ")";
    steerTarget = targetFor(p, link.PanAlign, link.CameraSetting, group.peopleDistance, group.personPixels,
                            link.GroupView == 1 ? group.d : 0);
    qCDebug(lcLink) << "TargetPosition Pan : " << steerTarget.pan << " Tilt : " << steerTarget.tilt
                    << "Zoom : " << steerTarget.zoom;
}
