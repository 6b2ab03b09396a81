// The keystone back end: the two forms of the vertex list, the camera's
// keystone options, the keystone video of the web page and the preview's
// automatic vertex scan.

#include "LogCategories.h"
#include "UiCamera.h"

#include "GLWidget.h"
#include "IfCamera.h"
#include "IfRemoteStream.h"
#include "UVCZir.h"
#include "ZirAgent.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

// Passed to getUVCZirInstance in place of a list index to get the default camera object, the one
// startKSCVideo switches in and out of virtual stream mode.
constexpr int kDefaultCamera = 255;
const QLatin1String kPositionOption("sys_keystone_position");
const QLatin1String kEnableOption("sys_keystone_en");

} // namespace

// Converts a vertex list between its two forms, text when isText is true and JSON otherwise, and
// returns the other form. Both directions also store the text form in keystoneVertices and hand
// the points to the preview, so a call made just to convert still changes what is shown.
QString UiCamera::readKSCVertices(const QString &vertices, bool isText)
{
    // The mode is taken from kscMode and not from a parameter, so a caller that changes the mode
    // must do so before calling here, or the preview gets the old one.
    const bool automatic = kscMode == 2;
    QList<QPoint> points;
    QString result;
    if (isText) {
        QJsonArray array;
        const QStringList parts = vertices.split(QLatin1Char(';'));
        for (int i = 0; i < parts.size(); ++i) {
            const QString &part = parts.at(i);
            // A list ending in ";" leaves an empty last part: "1,2;3,4;" splits into three.
            // Skipping it keeps a false 0,0 vertex out of the list.
            if (part.isEmpty())
                continue;
            const int comma = part.indexOf(QLatin1Char(','));
            const int x = part.left(comma).trimmed().toInt();
            // Without a comma indexOf gives -1 and left(-1) returns the whole part, so "7" becomes
            // x=7, y=0. Text that is no number becomes 0.
            const int y = comma < 0 ? 0 : part.mid(comma + 1).trimmed().toInt();
            points << QPoint(x, y);
            array.append(QJsonObject{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}});
            qCDebug(lcHub).nospace() << "Data" << i << ": x=" << x << "y=" << y;
        }
        // JSON is made for exactly four vertices. With any other count the result stays empty,
        // although the text is still stored and the points still reach the preview.
        if (array.size() == 4)
            result = QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("Vertices"), array}}).toJson(QJsonDocument::Indented));
        keystoneVertices = vertices;
        qCDebug(lcHub).noquote() << "dataJsonObj" << result;
    } else {
        // Malformed JSON or a missing "Vertices" key ends in an empty array, which clears
        // keystoneVertices and gives the preview an empty list.
        const QJsonArray array =
            QJsonDocument::fromJson(vertices.toUtf8()).object().value(QStringLiteral("Vertices")).toArray();
        for (int i = 0; i < array.size(); ++i) {
            const QJsonObject o = array.at(i).toObject();
            const int x = o.value(QStringLiteral("x")).toInt(0);
            const int y = o.value(QStringLiteral("y")).toInt(0);
            points << QPoint(x, y);
            qCDebug(lcHub).nospace() << "Data" << i << ": x=" << x << "y=" << y;
            // Each pair ends in ";", so 0,0 and 100,0 give "0,0;100,0;", the same form the text
            // branch splits.
            result += QStringLiteral("%1,%2;").arg(x).arg(y);
        }
        keystoneVertices = result;
    }
    if (GLWidget *preview = previewWidget())
        preview->setKeystoneVertices(points, automatic);
    return result;
}

bool UiCamera::startKSCVideo(const QString &mode, bool enable)
{
    printf("[%s] enable: %d\n", "startKSCVideo", int(enable));
    const int index = videoCameraIndex();
    IfRemoteStream *remote = index >= 0 && index < 8 ? remoteStreams[index] : nullptr;
    const UVCZirPtr master = getUVCZirInstance(kDefaultCamera);
    if (enable) {
        // The mode in force has to be saved before it is overwritten below; the stop branch puts
        // it back.
        savedKscMode = kscMode;
        kscMode = mode == QLatin1String("auto") ? 2 : 1;
        kscVideoRunning = true;
        const QString json = readKSCVertices(keystoneVertices, true);
        if (index >= 0 && index < deviceList.size()) {
            const UVCZirDeviceInfo &r = deviceList.at(index);
            printf("[%s] (%d), sn: %s, uniqueId: %s, name: %s\n", "startKSCVideo", index, qPrintable(r.serialNumber),
                   qPrintable(r.uniqueId), qPrintable(r.name));
        }
        // The mode is set before the virtual stream starts; stopping runs in the opposite order,
        // first the stream and then mode 0.
        if (master)
            master->setVirtualStreamMode(2);
        // Without an RTSP feed at that index the default camera object carries
        // the virtual camera itself.
        if (remote)
            remote->startVirtualStream();
        else if (master)
            master->startVirtualStream();
        // Tells whether the stored list had four vertices, not whether a stream started: the start
        // above happens either way.
        return !json.isEmpty();
    }
    if (remote)
        remote->stopVirtualStream();
    else if (master)
        master->stopVirtualStream();
    if (master)
        master->setVirtualStreamMode(0);
    kscMode = savedKscMode;
    kscVideoRunning = false;
    return true;
}

// Handles the position and the enable option; an unknown camera or any other option answers false.
// For both options the stored list and the preview are updated before the camera is written, so
// they hold the new vertices even when the write fails.
bool UiCamera::setKSCOption(const QString &uvcId, const QString &option, const QString &action, const QString &value)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0 || !camera)
        return false;
    if (UVCZirPtr zir = getUVCZirInstance(index))
        zir->reOpenHid(0);
    if (option == kPositionOption) {
        const QString text = readKSCVertices(value, false);
        // Any action other than "save" is a preview: nothing is sent to the camera and the answer
        // is true.
        if (action != QLatin1String("save"))
            return true;
        // The camera gets the text form made from the JSON, not the JSON itself.
        return camera->setOptionCmd(kPositionOption, text, true, false, index, 200) == 0;
    }
    if (option == kEnableOption) {
        QString position;
        camera->getOptionStrCmd(kPositionOption, &position, false, index);
        // The result of the read is not checked; a position that is still empty after it is
        // replaced by the default vertices.
        position = stripQuotesAndSpaces(position);
        if (position.isEmpty())
            position = defaultKeystoneVertices();
        // Set before readKSCVertices, which passes the mode on to the preview. "1" gives mode 2,
        // while "0" or text that is no number gives mode 1.
        kscMode = value.trimmed().toInt() != 0 ? 2 : 1;
        readKSCVertices(position, true);
        return camera->setOptionCmd(kEnableOption, value, false, false, index, 200) == 0;
    }
    return false;
}

QString UiCamera::GetKSCVertices()
{
    return getKSCVertices(QString());
}

// Returns the camera's vertices as JSON, or an empty string when no listed device has the serial
// number. An empty id means the agent's current camera. Reading also replaces keystoneVertices and
// the preview's points, through readKSCVertices.
QString UiCamera::getKSCVertices(const QString &uvcId)
{
    const QString id = uvcId.isEmpty() ? ZirAgent::instance()->getCurrentUvcId() : uvcId;
    QString result;
    for (int i = 0; i < deviceList.size() && camera; ++i) {
        // An empty id is refused here so that it cannot match a device whose serial number is
        // empty too.
        if (id.isEmpty() || deviceList.at(i).serialNumber != id)
            continue;
        if (UVCZirPtr zir = getUVCZirInstance(i))
            zir->reOpenHid(0);
        QString position;
        camera->getOptionStrCmd(kPositionOption, &position, false, i);
        position = stripQuotesAndSpaces(position);
        if (position.isEmpty())
            position = defaultKeystoneVertices();
        result = readKSCVertices(position, true);
    }
    printf("[%s]:\ndefault: %s,\ndevice: %s\n", "GetKSCVertices", qPrintable(defaultKeystoneVertices()),
           qPrintable(result));
    return result;
}

int UiCamera::runKSCAutoScan(bool start)
{
    // Without a preview the answer is 0.
    GLWidget *preview = previewWidget();
    return preview ? preview->runDetector(start) : 0;
}

bool UiCamera::getKSCAutoScanResult(const QString &text)
{
    GLWidget *preview = previewWidget();
    return preview && preview->checkAutoscanVertices(text) != 0;
}

int UiCamera::getMicrophoneStatus(const QString &uvcId, const QString &option)
{
    const int index = findCameraIndex(uvcId);
    if (index < 0 || !camera)
        return 0;
    int value = 0;
    // A failed read answers 0, which callers cannot tell from an option whose value is 0.
    if (camera->getOptionCmd(option, &value, true, index) != 0)
        return 0;
    return value;
}
