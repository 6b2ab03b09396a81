/*
 * Polls one device for option values, each read being a HID set followed by a get.
 * startIfSupported probes with a single read and starts the thread only if that succeeds; run then
 * repeats readOption at the set interval and emits the text from the polling thread. The flags are
 * atomic because stop, pause and resume can be called from another thread while the loop reads
 * them.
 */
#include "USBMicHandler.h"
#include "LogCategories.h"

#include "CameraModelRules.h"
#include "OptionJson.h"
#include "UVCZir.h"
#include "UVCZirRegistry.h"

#include <QDebug>

#include <cstring>

namespace {
constexpr int kCoordTag = 242;
constexpr int kTrackingTag = 241;
constexpr int kTrackingEveryPasses = 9;
} // namespace

USBMicHandler::USBMicHandler(int zirId) : m_zirId(zirId) {}

USBMicHandler::~USBMicHandler()
{
    // run() starts no event loop that quit() could end, so the flag has to be set before wait(),
    // or the wait might never finish. The thread must be gone before the members it uses are
    // destroyed.
    m_stopRequest.store(true);
    quit();
    wait();
}

void USBMicHandler::stop() { m_stopRequest.store(true); }
void USBMicHandler::pause() { m_paused.store(true); }
void USBMicHandler::resume() { m_paused.store(false); }

int USBMicHandler::readOption(const QString &name, QString *value, int tag)
{
    UVCZirPtr zir = getUVCZirInstance(m_zirId);
    if (!zir)
        return -1;
    if (UVCZirRegistry::instance()->hidBlocked.load())
        return -1;
    if (!CameraModelRules::reportsTalkerCoordinates(zir->getDeviceInfo().name))
        return -1;
    if (zir->isHidBlocked()) {
        qCDebug(lcCamera, "HidBlocked !!");
        return -1;
    }
    const QByteArray request = OptionJson::readRequest(name);
    if (request.isEmpty())
        return -1;
    // The back end looks at the reply buffer to choose the reader of "ado_coord".
    unsigned char reply[OptionJson::kBufferBytes] = {};
    std::memcpy(reply, request.constData(), size_t(qMin(request.size(), int(sizeof(reply)) - 1)));
    // Held until the function returns, so it spans both the set that names the option and the get
    // that fetches its value.
    const HidExchangeHold exchange = zir->holdHidExchange();
    if (zir->setGenHidProperty2(8, tag, request.constData(), request.size()) != 0)
        return -1;
    if (zir->getGenHidProperty(9, tag, reply, sizeof(reply), 500) != 0) {
        qCDebug(lcCamera) << "getOption error !" << name;
        return -1;
    }
    const QByteArray after = OptionJson::afterFirstColon(OptionJson::replyText(reply, sizeof(reply)));
    if (after.isNull() || after.toUpper().contains("ERROR"))
        return -1;
    if (value)
        *value = QString::fromLatin1(after);
    return 0;
}

bool USBMicHandler::startIfSupported()
{
    if (readOption(QStringLiteral("ado_coord"), nullptr, kCoordTag) != 0)
        return false;
    start(QThread::InheritPriority);
    return true;
}

bool USBMicHandler::readTracking(int *value)
{
    QString text;
    if (readOption(QStringLiteral("ado_3d_tracking_en"), &text, kTrackingTag) != 0)
        return false;
    const int brace = text.indexOf(QLatin1Char('}'));
    bool ok = false;
    // A text of "1}" is cut at the brace and gives 1. Text that is no number gives 0 and still
    // counts as a successful read.
    const int v = (brace >= 0 ? text.left(brace) : text).trimmed().toInt(&ok, 10);
    *value = ok ? v : 0;
    return true;
}

void USBMicHandler::run()
{
    int tracking = 0;
    if (readTracking(&tracking))
        m_trackingEnabled.store(tracking);
    int passes = 0;
    while (!m_stopRequest.load()) {
        if (UVCZirRegistry::instance()->hidBlocked.load())
            break;
        // A paused loop keeps waking at the pass interval, so it still notices a stop; these
        // rounds do not count as passes.
        if (m_paused.load()) {
            QThread::msleep(unsigned(m_passIntervalMs.load()));
            continue;
        }
        QString coordinate;
        if (readOption(QStringLiteral("ado_coord"), &coordinate, kCoordTag) == 0)
            emit coordinateReceived(coordinate);
        // Nine passes count up and the tenth reads the switch, so at 500 ms that is about every
        // five seconds plus the time of the exchanges.
        if (passes < kTrackingEveryPasses) {
            ++passes;
        } else {
            if (readTracking(&tracking) && tracking != m_trackingEnabled.load()) {
                m_trackingEnabled.store(tracking);
                emit coordinateReceived(QStringLiteral("ado_3d_tracking_en:%1").arg(tracking));
            }
            passes = 0;
        }
        QThread::msleep(unsigned(m_passIntervalMs.load()));
    }
}
