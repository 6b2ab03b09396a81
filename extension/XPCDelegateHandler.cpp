/*
 * Passes relay callbacks on to VirtualStreamHandler, packing raw frame bytes and their dimensions
 * into an RtspBufferStore where the handler takes one. It keeps no state besides the handler
 * pointer and does no locking, since the handler locks for itself. Some callbacks end here: server
 * disconnect and camera opening by a client are only logged, and single RTSP frames are dropped.
 */
#include "XPCDelegateHandler.h"

#include "LogCategories.h"
#include "RtspBufferStore.h"
#include "VirtualStreamHandler.h"

namespace {

// Zero dimensions mean that the callback did not supply any; the receiver must then know the size
// itself. The buffer size is always the length of the data, not a product of the dimensions.
RtspBufferStore wrap(const QByteArray &data, int width = 0, int height = 0, int lineSizeY = 0, int lineSizeUV = 0)
{
    RtspBufferStore record;
    record.setBufferData(data);
    record.setBufferSize(data.size());
    record.setWidth(width);
    record.setHeight(height);
    record.setLinesizeY(lineSizeY);
    record.setLinesizeUV(lineSizeUV);
    return record;
}

void logCall(const char *method) { qCDebug(lcExtension, "%s", method); }

} // namespace

// The handler is created while this static is being initialised, so it is finished first and
// destroyed later, and m_handler stays valid for the static's whole life.
std::shared_ptr<XPCDelegateHandler> XPCDelegateHandler::sharedInstance()
{
    static std::shared_ptr<XPCDelegateHandler> instance =
        std::make_shared<XPCDelegateHandler>(VirtualStreamHandler::sharedInstance());
    return instance;
}

XPCDelegateHandler::XPCDelegateHandler(VirtualStreamHandler *handler) : m_handler(handler) {}

void XPCDelegateHandler::onReceiveMessage(const QString &message) { m_handler->receiveMessage(message); }

void XPCDelegateHandler::onReceiveCoordinates(const QVariantMap &coordinates)
{
    logCall("onReceiveCoordinates");
    m_handler->receiveCoordinates(coordinates);
}

void XPCDelegateHandler::onReceiveFrameData(const QByteArray &frame, int rowByte)
{
    m_handler->receiveFrameData(frame, rowByte);
}

void XPCDelegateHandler::onReceiveNV12PlannarFrameData(const QByteArray &frame)
{
    logCall("onReceiveNV12PlannarFrameData");
    m_handler->receiveNV12PlannarFrameData(wrap(frame));
}

// Goes without dimensions, because the handler assigns the fixed full-frame size and stores the
// frame under the device name.
void XPCDelegateHandler::onReceiveNV12PlannarForMultiStream(const QByteArray &frame, const QString &device)
{
    m_handler->receiveNV12PlannarForMultiStream(wrap(frame), device);
}

void XPCDelegateHandler::onReceiveYUVFrameData(const QByteArray &frame, int width, int height)
{
    logCall("onReceiveYUVFrameData");
    // The callback brings no line sizes, so they are derived for unpadded rows with half-width
    // chroma: a width of 1280 gives 1280 and 640.
    m_handler->receiveYUVFrameData(wrap(frame, width, height, width, width / 2));
}

void XPCDelegateHandler::onReceiveServerDisconnect() { logCall("onReceiveServerDisconnect"); }

// Dropped without a log line; frames for composition come through onReceiveMultiRtspFrameData().
void XPCDelegateHandler::onReceiveRtspFrameData(const QByteArray &, int, int, int, int) {}

void XPCDelegateHandler::onReceiveMultiRtspFrameData(const QByteArray &frame, int width, int height, int lineSizeY,
                                                     int lineSizeUV, const QString &rtspUrl)
{
    m_handler->receiveMultiRtspFrameData(wrap(frame, width, height, lineSizeY, lineSizeUV), rtspUrl);
}

void XPCDelegateHandler::onReceiveSmartDirectorFrameData(const QByteArray &frame, int width, int height,
                                                         int lineSizeY, int lineSizeUV)
{
    logCall("onReceiveSmartDirectorFrameData");
    m_handler->receiveSmartDirectorFrameData(wrap(frame, width, height, lineSizeY, lineSizeUV));
}

void XPCDelegateHandler::onReceiveOpenUVCCamera()
{
    logCall("onReceiveOpenUVCCamera");
    m_handler->receiveOpenUVCCamera();
}

void XPCDelegateHandler::onReceiveOpenUVCCameraByUniqueId(const QString &uniqueId)
{
    logCall("onReceiveOpenUVCCameraByUniqueId");
    m_handler->receiveOpenUVCCameraByUniqueId(uniqueId);
}

// The identifier is not passed on, unlike the unique id in the callback above.
void XPCDelegateHandler::onReceiveOpeningUVCCameraByClient(const QString &) { logCall("onReceiveOpeningUVCCameraByClient"); }

void XPCDelegateHandler::onReceiveDefaultOutputObjectId(quint32 objectId)
{
    logCall("onReceiveDefaultOutputObjectId");
    m_handler->receiveDefaultOutputObjectId(objectId);
}
