// Two-camera talker steering of the link engine: each report goes to one of
// two cameras facing each other, and both cameras get a target.
#include "PTZLink.h"

#include "LogCategories.h"
#include "PTZLinkHub.h"
#include "SteeringHelpers.h"

#include <QTimer>

#include <cmath>

using namespace Steering;

namespace {

// Longest run of speech, in milliseconds, that steerGroupTwoCameras still counts as short; exactly
// 5000 is short.
constexpr int kShortRunMs = 5000;

// The second camera is the nearer one along x only when strictly nearer.
bool toFirstCamera(const MicPoint &t, const MicPoint &s)
{
    // With t.x = 300 and s.x = -200 the test is 200 < 300, so the first camera gets the talker; a
    // tie goes to the second. The doubles keep the absolute value of INT_MIN defined.
    return std::abs(double(s.x)) < std::abs(double(t.x));
}

} // namespace

// Runs the report through every enabled USB link of this microphone until one refuses it. The
// steering methods choose the camera and fill both points; the targets are computed here, and only
// after they return true.
void PTZLink::onTriggerGoPTZMultiCamera(QString MicrophoneIP, int X, int Y, int Z, int CoverageArea,
                                        int TriggeredSpeakerphone)
{
    if (calibratingState == QLatin1String("true") || (X == 0 && Y == 0 && Z == 0))
        return;
    for (int i = 0; i < linkList.size(); ++i) {
        const Link link = linkList.at(i);
        if (link.MicrophoneIP != MicrophoneIP || link.LinkEnable != 1 || link.LinkType != kUsb)
            continue;
        const MicPoint t = takeReport(link, X, Y, Z, TriggeredSpeakerphone);
        MicPoint first;
        MicPoint second;
        int personPixels = 0;
        const bool go = link.GroupView == 1 ? steerGroupTwoCameras(link, t, first, second, personPixels)
                                            : steerSingleTwoCameras(i, CoverageArea, link, t, first, second,
                                                                    personPixels);
        // A refused report leaves steerTarget, secondTarget and lastGoPTZCameraSerial as they
        // were, and ends the walk over the links.
        if (!go)
            return;
        qCDebug(lcLink).noquote() << "FirstCameraTarget (" + point(first) + ")";
        qCDebug(lcLink).noquote() << "SecondCameraTarget (" + point(second) + ")";
        steerTarget = targetFor(first, link.PanAlign, link.CameraSetting, 50, personPixels, 0);
        qCDebug(lcLink) << "TargetPosition Pan : " << steerTarget.pan << " Tilt : " << steerTarget.tilt
                        << "Zoom : " << steerTarget.zoom;
        // Same camera setting and person size as the first target; only the point and the pan
        // alignment belong to the second camera.
        secondTarget = targetFor(second, secondPanAlign, link.CameraSetting, 50, personPixels, 0);
        lastGoPTZCameraSerial = goPTZCameraSerial;
    }
}

// Filters first, then chooses the camera: a small move or a framing camera returns false before
// any per-camera state changes.
bool PTZLink::steerSingleTwoCameras(int i, int coverageArea, const Link &link, MicPoint t, MicPoint &first,
                                    MicPoint &second, int &personPixels)
{
    qCDebug(lcLink).noquote() << "TALKER_POSITIONS Coordinate : (" + point(t) + ")";
    qCDebug(lcLink).noquote() << "TALKER_POSITIONS Last Coordinate : (" + point(lastTalker) + ")";
    int level = hub ? hub->getTrackingSpeedLevel(link.SelectedCamera) : 0;
    // Level 0, which is also what a missing hub gives, counts as 2.
    if (level == 0)
        level = 2;
    // Levels 1, 2 and 3 give 750, 600 and 450 pixels; other levels give 0.
    personPixels = level >= 1 && level <= 3 ? 750 - 150 * (level - 1) : 0;
    talkerThreshold = MicPoint{45 * level, 45 * level, 45 * level};
    qCDebug(lcLink).noquote() << "DiffTalkerThreshold : (" + point(talkerThreshold) + ")";
    // lastTalker stays put on an ignored report, so slow drift adds up. At level 2 the limit is
    // 90: from x = 100, a report at 190 is ignored and one at 191 passes. The timer still
    // restarts, because the talker is still active.
    if (within(t, lastTalker, talkerThreshold)) {
        qCDebug(lcLink) << "Just A Little Bit Differet Postion Ignore!!!!!";
        resetTimer->start(kResetMs);
        return false;
    }
    // Only a camera framing by itself stops the report here.
    if (hub && hub->getFramingState(link.SelectedCamera) == 1) {
        if (!hub->getVideoUsed(link.SelectedCamera))
            qCDebug(lcLink) << "TriggerGoPTZ Stop because of Video Closed.";
        qCDebug(lcLink) << "TriggerGoPTZ Stop because of Framing.";
        // lastTalker is not updated on this path, so the next report is again measured against the
        // old position instead of being dropped as a small move.
        emit updatePTZNotify(0, 0, 0);
        return false;
    }
    // Areas count from 1 and columns from 0; an area or row outside the table is skipped, but the
    // steering goes on.
    if (coverageArea >= 1 && coverageArea <= Link::kChannels && hasRow(i))
        soundStart[i][coverageArea - 1] = now();
    lastTalker = t;
    resetTimer->start(kResetMs);
    // The talker relative to the second camera: t.x = 300 with an offset of 500 gives -200.
    const MicPoint s{difference(t.x, secondOffset.x), difference(t.y, secondOffset.y),
                     difference(t.z, secondOffset.z)};
    // A reference, so the assignment below updates the chosen camera's own memory. Each camera is
    // compared in its own coordinates; mixing them would show a jump at every change of camera.
    MicPoint &last = toFirstCamera(t, s) ? firstCameraLast : secondCameraLast;
    const MicPoint &position = toFirstCamera(t, s) ? t : s;
    goPTZCameraSerial = toFirstCamera(t, s) ? link.SelectedCamera : secondCameraSerial;
    cameraTargetChanged = !within(position, last, talkerThreshold);
    if (cameraTargetChanged)
        last = position;
    first = t;
    second = s;
    return true;
}

// Takes the report into the voice history first, then derives both targets and the speaking mode
// from that history, so the camera not chosen now keeps its newest earlier voice as target.
bool PTZLink::steerGroupTwoCameras(const Link &link, MicPoint t, MicPoint &first, MicPoint &second,
                                   int &personPixels)
{
    const MicPoint s{difference(t.x, secondOffset.x), difference(t.y, secondOffset.y),
                     difference(t.z, secondOffset.z)};
    goPTZCameraSerial = toFirstCamera(t, s) ? link.SelectedCamera : secondCameraSerial;
    const MicPoint position = toFirstCamera(t, s) ? t : s;
    updateVoices(position, goPTZCameraSerial, true);

    int level = hub ? hub->getTrackingSpeedLevel(link.SelectedCamera) : 0;
    if (level == 0)
        level = 2;
    qCDebug(lcLink) << "iFramingSize : " << level;
    personPixels = 0;
    // Levels 1 to 3 give limits of 60, 90 and 120. Any other level keeps the previous
    // talkerThreshold and 0 pixels.
    if (level >= 1 && level <= 3) {
        const int threshold = 60 + 30 * (level - 1);
        talkerThreshold = MicPoint{threshold, threshold, threshold};
        personPixels = 750 - 150 * (level - 1);
    }
    if (!within(position, lastTalker, talkerThreshold))
        lastTalker = position;
    // The newest voice is at the end, so trimming from the front drops the oldest.
    while (voiceHistory.size() > kMaxVoices)
        voiceHistory.removeFirst();
    resetTimer->start(kResetMs);

    // A camera without a voice in the history gets a default MicPoint.
    const auto newestOf = [this](const QString &camera) {
        for (int k = voiceHistory.size() - 1; k >= 0; --k) {
            const Voice &v = voiceHistory.at(k);
            if (v.camera == camera)
                return MicPoint{v.x, v.y, v.z};
        }
        return MicPoint();
    };
    first = newestOf(link.SelectedCamera);
    second = newestOf(secondCameraSerial);

    // Runs of consecutive voices on one camera, newest first.
    QList<qint64> runs;
    QString runCamera;
    for (int k = voiceHistory.size() - 1; k >= 0; --k) {
        const Voice &v = voiceHistory.at(k);
        // The empty test makes the newest voice open a run whatever its camera, so runs.last() has
        // an element to add to.
        if (runs.isEmpty() || v.camera != runCamera) {
            runs << 0;
            runCamera = v.camera;
        }
        runs.last() += v.duration;
    }
    int shortRuns = 0;
    for (int k = 0; k < runs.size(); ++k)
        qCDebug(lcLink) << "GroupSpeakingTime " << k << " : " << runs.at(k);
    // Counts short runs from the newest back to the first long one. Runs of 3000, 4000 and 9000
    // give 2, hence mode 2; a newest run of 7000 gives 0, hence mode 1.
    while (shortRuns < runs.size() && runs.at(shortRuns) <= kShortRunMs)
        ++shortRuns;
    const int mode = shortRuns > 1 ? 2 : 1;

    qCDebug(lcLink).noquote() << "FirstCameraTarget : (" + point(first) + ") PeopleDistance : " << 50
                              << " , PersonPixels : " << personPixels;
    qCDebug(lcLink).noquote() << "FirstCameraTarget Last : (" + point(firstCameraLast) + ") PeopleDistance : "
                              << lastPeopleDistance << " , PersonPixels : " << lastPersonPixels;
    qCDebug(lcLink).noquote() << "SecondCameraTarget : (" + point(second) + ") PeopleDistance : " << 50
                              << " , PersonPixels : " << personPixels;
    qCDebug(lcLink).noquote() << "SecondCameraTarget Last : (" + point(secondCameraLast) + ") PeopleDistance : "
                              << lastPeopleDistance << " , PersonPixels : " << lastPersonPixels;
    qCDebug(lcLink).noquote() << "GoPTZCameraSN : " + goPTZCameraSerial + " , LastGoPTZCameraSN : "
                                     + lastGoPTZCameraSerial;

    const MicPoint near{50, 50, 50};
    // The report is dropped only when nothing relevant changed: both points, distance, pixels and
    // mode. A change of mode alone is enough to go on.
    if (within(first, firstCameraLast, near) && within(second, secondCameraLast, near)
        && std::abs(50 - lastPeopleDistance) <= peopleDistanceTolerance
        && std::abs(personPixels - lastPersonPixels) <= personPixelsTolerance && mode == speakingMode) {
        qCDebug(lcLink) << "Just A Little Bit Differet Postion Ignore!!!!!";
        return false;
    }
    // Stored before the framing test, unlike the camera points, which stay old when framing stops
    // the report.
    speakingMode = mode;
    if (hub && hub->getFramingState(link.SelectedCamera) == 1) {
        qCDebug(lcLink) << "TriggerGoPTZ is Framing";
        emit updatePTZNotify(0, 0, 0);
        return false;
    }
    // Must be computed before the stored points are overwritten. Its limit differs from the 50
    // above: at level 2 a move of 70 passes that test but leaves this flag false, as 70 is within
    // 90.
    cameraTargetChanged = !within(first, firstCameraLast, talkerThreshold) || !within(second, secondCameraLast,
                                                                                       talkerThreshold);
    firstCameraLast = first;
    secondCameraLast = second;
    lastPeopleDistance = 50;
    lastPersonPixels = personPixels;
    return true;
}
