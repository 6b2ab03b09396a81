#pragma once

#include "Link.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>

class BigData;
class CameraConnectionManager;
class DBTool;
class MicrophoneConnectionManager;
class PTZLinkHub;
class QTimer;

// The link engine: turns what the microphones report (channel activity,
// talker positions) into preset recalls and pan, tilt and zoom targets for
// the camera hub, and returns cameras to preset 0 after a silence. Owns one
// connection per distinct microphone and one client per network camera.
// GUI thread only.
class PTZLink : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch
    using ChannelTimes = QVector<qint64>;

    struct Voice
    {
        qint64 start = 0;
        int duration = 0;
        int x = 0;
        int y = 0;
        int z = 0;
        QString camera;
    };
    struct Target
    {
        float pan = 0;
        float tilt = 0;
        float zoom = 10;
        bool operator==(const Target &o) const { return pan == o.pan && tilt == o.tilt && zoom == o.zoom; }
    };

    // The hub, when the parent is one, answers the steering's questions.
    explicit PTZLink(QObject *parent = nullptr, DBTool *store = nullptr, Clock clock = Clock());
    ~PTZLink() override;
    static PTZLink *instance(QObject *parent = nullptr);
    // The hub's answers to the steering's questions (not owned).
    void setHub(PTZLinkHub *queries) { hub = queries; }
    // Ports of the network-camera clients onAddNewLinkToDB builds (tests).
    void setCameraPorts(quint16 http, quint16 webSocket)
    {
        cameraHttpPort = http;
        cameraWebSocketPort = webSocket;
    }

    // Trigger delay of a link's PresetTriggerTime index, by model.
    static int triggerDelayMs(const QString &model, int index);

    void resetLinks(QString CameraID);
    bool getMicrophoneConnectState(QString ip, QString model) const;
    ChannelTimes getMicrophoneVoiceDirection(QString ip, QString model) const;
    QStringList getMicrophoneChannelInfo(QString ip) const;
    MicPoint getLastTalkerPosition() const { return lastTalker; }
    void setCameraCalibrating(QString state);
    void setDiffTalkerThreshold(int a, int b, int c, int origPan, QString secondCameraSN);

    // For the tests and the hub's diagnostics.
    QList<Link> links() const { return linkList; }
    QList<MicrophoneConnectionManager *> microphones() const { return microphoneConnections; }
    QList<CameraConnectionManager *> cameras() const { return cameraConnections; }
    QList<Voice> voices() const { return voiceHistory; }
    Target target() const { return steerTarget; }
    // The camera target of a talker position; d is the group view's spread
    // (0: no height cap).
    static Target targetFor(MicPoint p, int panAlign, int cameraSetting, double peopleDistance, int personPixels,
                            double d);
    // The two-camera steering's second target, chosen camera and flags.
    Target secondCameraTarget() const { return secondTarget; }
    QString chosenCamera() const { return goPTZCameraSerial; }
    bool targetChanged() const { return cameraTargetChanged; }
    int speakingModeNow() const { return speakingMode; }
    QTimer *lockTicker() const { return lockTimer; }
    QTimer *returnTimer() const { return goPreset0Timer; }
    QTimer *halo80ReturnTimer() const { return halo80GoPreset0Timer; }
    QTimer *steeringResetTimer() const { return resetTimer; }

signals:
    void PTZLinkTriggerGoPreset(int preset, QString uvcId);
    void PTZLinkTriggerGoPTZ(int pan, int tilt, int zoom, QString uvcId, QString speakingUvcId, int groupView,
                             bool cameraTargetChanged, int sdm2Mode, bool cameraChanged);
    void updateAudioXYZ(int id, int x, int y, int z);
    void updatePTZNotify(float pan, float tilt, float zRatio);
    void sendCommand(int commane, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                     QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                     QVariant data6 = QVariant(), QVariant data7 = QVariant());

public slots:
    void onTriggerGoPreset(QString MicrophoneIP, QString MicrophoneModel, int ChannelNumber, QString SoundStatus);
    void onTriggerGoPTZ(QString MicrophoneIP, int X, int Y, int Z, int CoverageArea, int TriggeredSpeakerphone);
    // The two-camera form of onTriggerGoPTZ, for meta-object callers only.
    void onTriggerGoPTZMultiCamera(QString MicrophoneIP, int X, int Y, int Z, int CoverageArea,
                                   int TriggeredSpeakerphone);
    void onVoiceStop();
    void onThreeDAudioTracking(int Enable);
    void onCheckLockGoPreset();
    void onGoPreset0();
    void onHALO80GoPreset0();
    void onResetGoPTZ();
    void UpdatePTZLink(QList<Link> Links);
    void LoadLinks(QList<Link> Links);
    void LoadMicrophones(QList<Link> Links);
    void onAddNewLinkToDB(QString ID, QString CameraIP, QString CameraAccount, QString CameraPassword,
                          QString MicrophoneIP, QString DeviceName, QString DeviceType, QString LinkType,
                          int PresetTriggerTime, int ReturnToPreset0Time);
    void onUpdateLinkToDB(QString ID, QString DeviceName, QString DeviceType, QString LinkType, QString CameraIP,
                          QString CameraAccount, QString CameraPassword, QString MicrophoneIP, int PresetTriggerTime,
                          int ReturnToPreset0Time, QList<int> PresetsForChannel, int Enable);
    void onDeleteLinkFromDB(QString ID);
    void onDatabaseModified(QString CameraID);
    void onGoPreset(int CameraIndex, int PresetIndex);

private:
    struct Group
    {
        MicPoint g;
        double peopleDistance = 50;
        int personPixels = 600;
        double d = 0;
    };

    qint64 now() const { return clock(); }
    void reportTrigger(const Link &link, int chosenLink, int chosenChannel, int preset);
    void resetSteering();
    void clearVoices();
    void rebuildSoundStart();
    void clearTriggerState();
    void connectMicrophone(MicrophoneConnectionManager *connection);
    bool hasRow(int i) const { return i >= 0 && i < linkList.size() && i < soundStart.size(); }
    // False when the report stops here.
    bool steerSingle(int i, int coverageArea, const Link &link, MicPoint t, Group &out);
    bool steerGroup(const Link &link, MicPoint t, Group &out);
    Group widestPair(int count, bool withD) const;
    void computeTarget(const Link &link, MicPoint p, const Group &group);
    // The report in the camera's frame; starts the HALO80 return timer and
    // tells the overlay.
    MicPoint takeReport(const Link &link, int X, int Y, int Z, int TriggeredSpeakerphone);
    void updateVoices(MicPoint t, const QString &camera, bool withCamera);
    bool steerSingleTwoCameras(int i, int coverageArea, const Link &link, MicPoint t, MicPoint &first,
                               MicPoint &second, int &personPixels);
    bool steerGroupTwoCameras(const Link &link, MicPoint t, MicPoint &first, MicPoint &second, int &personPixels);

    PTZLinkHub *hub = nullptr;
    // The usage-statistics collector (not owned); the process's own, when
    // it was made after the engine.
    QPointer<BigData> usage;
    quint16 cameraHttpPort = 80;
    quint16 cameraWebSocketPort = 9187;
    QList<CameraConnectionManager *> cameraConnections;
    QList<MicrophoneConnectionManager *> microphoneConnections;
    QList<Link> linkList;
    DBTool *store;
    QVector<ChannelTimes> soundStart;
    QMap<QString, int> triggerState;
    QTimer *lockTimer;
    QTimer *goPreset0Timer;
    QTimer *halo80GoPreset0Timer;
    QTimer *resetTimer;
    Clock clock;
    // Camera the pending return to preset 0 goes to.
    QString returnCamera;
    // The camera of the link whose talker position started the HALO80 return.
    QString halo80ReturnCamera;
    bool halo80ReturnFromReport = false;
    bool halo80ReturnIsHalo80 = false; // an empty camera of a HALO80 is the hub's current one

    Target steerTarget;
    Target lastSentTarget;
    MicPoint lastTalker;
    MicPoint groupTarget;
    int lastPeopleDistance = 0;
    int lastPersonPixels = 0;
    qint32 lastVoiceUpdate = 0;
    MicPoint talkerThreshold{90, 90, 90};
    int peopleDistanceTolerance = 90;
    int personPixelsTolerance = 120;
    QList<Voice> voiceHistory;
    qint64 voiceStopTime = 0;
    QString calibratingState = QStringLiteral("false");

    MicPoint secondOffset;
    int secondPanAlign = 0;
    QString secondCameraSerial;
    MicPoint firstCameraLast;
    MicPoint secondCameraLast;
    QString lastGoPTZCameraSerial;
    Target secondTarget;
    QString goPTZCameraSerial;
    bool cameraTargetChanged = true;
    int speakingMode = 1;
};
