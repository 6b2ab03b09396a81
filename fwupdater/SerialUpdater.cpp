/*
 * Runs the upgrade as a state machine in which m_commandState names the command in progress.
 * Callers set the IDs, then call findSerialPort(), openSerialPort() and writeFileAndUpgrade();
 * from there the event loop drives everything. handleBytesWritten() moves on when a packet is out,
 * handleReadyRead() when an awaited reply arrives, and handleTimeout() when neither comes in time.
 * Deliberate delays go through schedule(). closeAndRelease() returns the object to its resting
 * state, IDs included, so a new run starts again from setVIDPID().
 */
#include "SerialUpdater.h"

#include "FirmwareUpdateTool.h"

#include <QCryptographicHash>
#include <QThread>

#include <poll.h>

namespace {

// Gives lower-case digits without prefix or padding: 0x0a5c becomes "a5c".
QString hex(quint16 v)
{
    return QString::number(v, 16);
}

struct ErrorText
{
    QSerialPort::SerialPortError error;
    const char *type;
    const char *description;
};

// Errors without a row here keep the "Unknown" texts that handleSerialError() starts from.
const ErrorText kErrorTexts[] = {
    {QSerialPort::PermissionError, "PermissionError", "Insufficient permissions to access the device."},
    {QSerialPort::OpenError, "OpenError", "Failed to open the serial port."},
    {QSerialPort::WriteError, "WriteError", "An I/O error occurred while writing data."},
    {QSerialPort::ReadError, "ReadError", "An I/O error occurred while reading data."},
    {QSerialPort::ResourceError, "ResourceError", "Device unexpectedly removed from the system."},
    {QSerialPort::TimeoutError, "TimeoutError", "A timeout error occurred."},
};

} // namespace

// m_receive gets its full kReplySize here because readData() may write that many bytes straight
// into it; later code only refills it and never shrinks it.
SerialUpdater::SerialUpdater(const FirmwareIntervals &intervals, QObject *parent)
    : QObject(parent), m_intervals(intervals), m_receive(kReplySize, '\0')
{
    for (const auto &item : initializeItems())
        m_commandNames.insert(item.first, item.second);
    // One timer serves both as the limit on a write and as the limit on waiting for a reply;
    // m_commandState tells handleTimeout() which one ran out.
    m_writeTimer.setSingleShot(true);
    connect(&m_writeTimer, &QTimer::timeout, this, &SerialUpdater::handleTimeout);
    m_rebootTimer.setSingleShot(true);
    connect(&m_rebootTimer, &QTimer::timeout, this, &SerialUpdater::handleRebootTimeout);
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, [this] {
        // The slot is emptied before the step runs, so a step can schedule its successor without
        // having it wiped afterwards.
        if (auto step = std::exchange(m_step, nullptr))
            (this->*step)();
    });
}

SerialUpdater::~SerialUpdater()
{
    closeAndRelease();
}

// Names for the log only. commandName() yields an empty string for a value not listed, such as
// kNoCommand.
QList<QPair<int, QString>> SerialUpdater::initializeItems()
{
    return {
        {CDC_ISP_CMD_FILE_START, QStringLiteral("CDC_ISP_CMD_FILE_START")},
        {CDC_ISP_CMD_FILE_DATA, QStringLiteral("CDC_ISP_CMD_FILE_DATA")},
        {CDC_ISP_CMD_FILE_END, QStringLiteral("CDC_ISP_CMD_FILE_END")},
        {CDC_ISP_CMD_FILE_TEST, QStringLiteral("CDC_ISP_CMD_FILE_TEST")},
        {CDC_ISP_CMD_FW_UPDATE, QStringLiteral("CDC_ISP_CMD_FW_UPDATE")},
        {CDC_ISP_CMD_PROGRESS, QStringLiteral("CDC_ISP_CMD_PROGRESS")},
        {CDC_ISP_CMD_ACT_MD5SUM, QStringLiteral("CDC_ISP_CMD_ACT_MD5SUM")},
        {CDC_ISP_CMD_ACT_ISP, QStringLiteral("CDC_ISP_CMD_ACT_ISP")},
        {CDC_ISP_CMD_ACT_PROGRESS, QStringLiteral("CDC_ISP_CMD_ACT_PROGRESS")},
        {CDC_ISP_CMD_DEST_LOCAL, QStringLiteral("CDC_ISP_CMD_DEST_LOCAL")},
        {CDC_ISP_CMD_DEST_REMOTE_1, QStringLiteral("CDC_ISP_CMD_DEST_REMOTE_1")},
        {CDC_ISP_CMD_DEST_REMOTE_2, QStringLiteral("CDC_ISP_CMD_DEST_REMOTE_2")},
        {CDC_ISP_CMD_MAX, QStringLiteral("CDC_ISP_CMD_MAX")},
        {CDC_ISP_CMD_NONE, QStringLiteral("CDC_ISP_CMD_NONE")},
    };
}

// Needed before each findSerialPort(), because closeAndRelease() zeroes both IDs and a zero ID
// makes the search fail.
void SerialUpdater::setVIDPID(quint16 vendorId, quint16 productId)
{
    m_vendorId = vendorId;
    m_productId = productId;
}

// Takes a CDCFWBlockSize selector, not a byte count. It is read when writeFileAndUpgrade() sizes
// the packet buffer, so a change during a transfer only affects the next one.
void SerialUpdater::setFirmwareChunkSize(int blockSize)
{
    m_blockSize = blockSize;
}

// Decides what follows the file end command: ViaUEbox sends a destination command first, while any
// other value goes straight to the MD5 wait.
void SerialUpdater::setDeviceConnectType(int connectionType)
{
    m_connectionType = connectionType;
}

// Set this before findSerialPort(), since it widens the match in isTargetDevice(); later it also
// selects the destination command.
void SerialUpdater::setUpdateType(int updateType)
{
    m_updateType = updateType;
}

QString SerialUpdater::CDCConnectionTypeToString(int type)
{
    switch (type) {
    case Direct: return QStringLiteral("Direct");
    case ViaUEbox: return QStringLiteral("ViaUEbox");
    default: return QStringLiteral("UnknownConnectionType");
    }
}

QString SerialUpdater::CDCFWUpdateTypeToString(int type)
{
    switch (type) {
    case CameraStandardUpdate: return QStringLiteral("CameraStandardUpdate");
    case UEboxUpdate: return QStringLiteral("UEboxUpdate");
    default: return QStringLiteral("UnknownUpdateType");
    }
}

QString SerialUpdater::stepToString(int step)
{
    // Indexed by UpdateStep, so the order must match the enum; a step added there needs its text
    // here and a new total in setCurrentStep().
    static const char *const kTexts[] = {
        "Finding Serial Port",        "Opening Serial Port", "Sending File Start Command",
        "Transferring File",          "Sending File End Command", "Verifying MD5",
        "Triggering Update",          "Monitoring Update Progress", "Waiting for Device Reboot",
        "Update Completed",
    };
    if (step < 0 || step >= int(sizeof kTexts / sizeof kTexts[0]))
        return QStringLiteral("Unknown Step");
    return QLatin1String(kTexts[step]);
}

// The message counts from one, so FindingSerialPort (0) reads "Step 1 of 10". The stored step also
// names the failing stage in error messages.
void SerialUpdater::setCurrentStep(UpdateStep step)
{
    m_currentStep = step;
    emit passMessage(QStringLiteral("Step %1 of %2: %3").arg(int(step) + 1).arg(10).arg(stepToString(step)));
}

// Emits only on a real change. Code that must change the status silently writes m_serialStatus
// directly.
void SerialUpdater::setSerialUpdateStatus(KespaZirFWUpdater::FirmwareUpdateStatus status)
{
    if (status == m_serialStatus)
        return;
    m_serialStatus = status;
    emit statusChanged(status);
}

// The result is the whole packet, header included: 256 bytes carry 251 of payload and 128 carry
// 123.
int SerialUpdater::getChunkSize(int blockSize)
{
    return blockSize == Block256 ? 256 : 128;
}

bool SerialUpdater::isTargetDevice(const SerialPortEntry &port) const
{
    // A port that reports no ID counts as ID 0, which findSerialPort() never searches for.
    const quint16 vid = port.hasVendorIdentifier ? port.vendorIdentifier : 0;
    const quint16 pid = port.hasProductIdentifier ? port.productIdentifier : 0;
    if (vid != m_vendorId)
        return false;
    // In a UEbox update aimed at kUeBoxProductId, a port with any product ID of the same vendor is
    // accepted.
    return pid == m_productId
           || (m_updateType == UEboxUpdate && m_productId == FirmwareUpdateTool::kUeBoxProductId);
}

void SerialUpdater::logPortInfo(const SerialPortEntry &port)
{
    QString text = QStringLiteral("\n==== Serial Port Information ====\nPort: %1\nLocation: %2\n")
                       .arg(port.portName, port.systemLocation);
    if (port.hasVendorIdentifier)
        text += QStringLiteral("Vendor Identifier: %1\n").arg(hex(port.vendorIdentifier));
    if (port.hasProductIdentifier)
        text += QStringLiteral("Product Identifier: %1\n").arg(hex(port.productIdentifier));
    text += QStringLiteral("========================================\n");
    emit passMessage(text);
}

// Takes the first matching port and remembers it in m_portInfo for openSerialPort(). Ports listed
// before it are logged too, which shows what was connected when nothing matches.
bool SerialUpdater::findSerialPort()
{
    setCurrentStep(FindingSerialPort);
    if (m_vendorId == 0 || m_productId == 0)
        return false;
    emit passMessage(QStringLiteral("Target device info:\nVendor ID: %1\nProduct ID: %2")
                         .arg(hex(m_vendorId), hex(m_productId)));
    for (const SerialPortEntry &port : SerialPortCatalogue::instance()->availablePorts()) {
        logPortInfo(port);
        if (!isTargetDevice(port))
            continue;
        emit passMessage(QStringLiteral("Found Serial Port of Zolt device"));
        QString text = QStringLiteral("\nPort: %1\nLocation: %2\n").arg(port.portName, port.systemLocation);
        if (port.hasVendorIdentifier)
            text += QStringLiteral("Vendor Identifier: %1\n").arg(hex(port.vendorIdentifier));
        if (port.hasProductIdentifier)
            text += QStringLiteral("Product Identifier: %1\n").arg(hex(port.productIdentifier));
        emit passMessage(text);
        m_portInfo = port;
        m_portFound = true;
        return true;
    }
    return false;
}

// Blocks the calling thread while it retries: five attempts with up to four sleeps of openRetryMs
// between them.
bool SerialUpdater::openSerialPort()
{
    if (!m_portFound) {
        emit passMessage(QStringLiteral("please find Serial Port first"));
        return false;
    }
    setCurrentStep(OpeningSerialPort);
    m_port.setPortName(m_portInfo.systemLocation);
    m_port.setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setParity(QSerialPort::NoParity);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    m_port.setReadBufferSize(kReadBufferBytes);
    constexpr int kAttempts = 5;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (m_port.open(QIODevice::ReadWrite)) {
            // Connected only after a successful open, so failed attempts never reach
            // handleSerialError(). closeAndRelease() removes these connections; without that, a
            // reopened port would call each handler twice.
            connect(&m_port, &QSerialPort::bytesWritten, this, &SerialUpdater::handleBytesWritten);
            connect(&m_port, &QSerialPort::readyRead, this, &SerialUpdater::handleReadyRead);
            connect(&m_port, &QSerialPort::errorOccurred, this, &SerialUpdater::handleSerialError);
            emit passMessage(QStringLiteral("Serial port opened successfully"));
            return true;
        }
        if (attempt < kAttempts) {
            emit passMessage(QStringLiteral("Failed to open serial port: %1, error: %2, retrying...")
                                 .arg(m_port.portName(), m_port.errorString()));
            QThread::msleep(ulong(m_intervals.openRetryMs));
        } else {
            emit passMessage(QStringLiteral("Failed to open serial port: %1, error: %2")
                                 .arg(m_port.portName(), m_port.errorString()));
        }
    }
    return false;
}

// Returns 32 lower-case hex digits, or an empty string if the file can't be opened or read;
// writeFileAndUpgrade() treats empty as failure. The file is opened separately from m_file, so the
// transfer's read position is unaffected.
QString SerialUpdater::getFileMD5Hash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        emit passMessage(QStringLiteral("Failed to open file for MD5 calculation: %1").arg(path));
        return QString();
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&f)) {
        emit passMessage(QStringLiteral("Failed to calculate MD5 for file: %1").arg(path));
        return QString();
    }
    const QString md5 = QString::fromLatin1(hash.result().toHex());
    emit passMessage(QStringLiteral("Calculated MD5 for file %1: %2").arg(path, md5));
    return md5;
}

// Returning true means only that the transfer has started; the result comes later through
// finishUpgrade. A false return for a missing precondition or an unusable file emits no
// finishUpgrade, so the caller must handle it.
bool SerialUpdater::writeFileAndUpgrade(const QString &path)
{
    setCurrentStep(SendingFileStart);
    // Refuses to start while another command is in progress, since both transfers would share
    // m_file, m_send and the timers.
    if (m_commandState != kNoCommand || !m_port.isOpen())
        return false;
    m_localMd5 = getFileMD5Hash(path);
    if (m_localMd5.isEmpty())
        return false;
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        return false;
    const int n = getChunkSize(m_blockSize);
    // The buffer's size is the packet size from here on; sendCommand(), processWriteFile() and
    // handleBytesWritten() all derive the payload length from it.
    m_send = QByteArray(n, '\0');
    emit passMessage(QStringLiteral("CDC chunk size: %1").arg(n));
    m_fileSize = m_file.size();
    emit passMessage(QStringLiteral("file size: %1").arg(m_fileSize));
    if (m_fileSize == 0) {
        // Nothing to send, and the progress would divide by zero.
        emit passMessage(QStringLiteral("Firmware file is empty: %1").arg(path));
        m_file.close();
        return false;
    }
    m_remaining = m_fileSize;
    m_receive.fill('\0');
    // Set before sending, so that a write that fails at once is reported as a file start failure,
    // code 3.
    m_commandState = CDC_ISP_CMD_FILE_START;
    m_lastProgress = 0;
    // A new transfer: a finished one's status must not hide this one's reboot wait.
    m_serialStatus = KespaZirFWUpdater::Idle;
    emit passMessage(QStringLiteral("Connection Type: %1, Update Type: %2")
                         .arg(CDCConnectionTypeToString(m_connectionType), CDCFWUpdateTypeToString(m_updateType)));
    emit passMessage(QStringLiteral("send file start - Command: %1").arg(commandName(CDC_ISP_CMD_FILE_START)));
    sendCommand(CDC_ISP_CMD_FILE_START);
    return true;
}

// A command fills a whole packet: with 256 bytes, byte 1 holds 251 and the payload is all zeros.
// Clearing the buffer also zeroes header bytes 2 to 4, which the data packets then inherit.
void SerialUpdater::sendCommand(int command)
{
    const int n = m_send.size();
    m_send.fill('\0');
    m_send[0] = char(command);
    m_send[1] = char(n - kHeaderSize);
    writeData(0);
}

// Success means the port accepted the whole packet, not that it has left; bytesWritten confirms
// that and stops the timer. On false, processFailed() has already released everything, so a caller
// must not go on using transfer state. The index is only for the message.
bool SerialUpdater::writeData(int index)
{
    const qint64 written = m_port.write(m_send);
    if (written == m_send.size()) {
        m_unwritten = written;
        m_writeTimer.start(m_intervals.writeMs);
        return true;
    }
    emit passMessage(QStringLiteral("Failed to write (%1)").arg(index));
    processFailed();
    return false;
}

// Needs a non-zero m_fileSize, which writeFileAndUpgrade() ensures by refusing empty files. It
// counts only packets reported written, because m_remaining drops in handleBytesWritten().
float SerialUpdater::transferPercent() const
{
    return float(m_fileSize - m_remaining) * 100.0f / float(m_fileSize);
}

// Sends one data packet and returns; handleBytesWritten() calls it again or schedules it once that
// packet is out, so there is never more than one in flight.
void SerialUpdater::processWriteFile()
{
    if (!m_port.isOpen())
        return;
    const int n = m_send.size();
    m_send[0] = char(CDC_ISP_CMD_FILE_DATA);
    if (m_commandState == CDC_ISP_CMD_FILE_DATA && m_packetIndex == 0)
        setCurrentStep(TransferringFile);
    qint64 length = n - kHeaderSize;
    // The last, shorter piece still goes out as a full packet, with its true length in byte 1 and
    // zeros behind it. A 600-byte file in 256-byte packets gives payloads of 251, 251 and 98;
    // without the clearing, the third would end with bytes of the second.
    if (m_remaining < length) {
        m_send.fill('\0');
        m_send[0] = char(CDC_ISP_CMD_FILE_DATA);
        m_send[1] = char(m_remaining);
        length = m_remaining;
    } else {
        m_send[1] = char(n - kHeaderSize);
    }
    if (m_file.read(m_send.data() + kHeaderSize, length) != length) {
        // The file changed under the transfer: sending on would flash a wrong image.
        emit passMessage(QStringLiteral("Failed to read firmware file at packet %1").arg(m_packetIndex));
        processFailed();
        return;
    }
    if (!writeData(m_packetIndex))
        return;
    // True for packets 0, 10000, 20000 and so on. Each makes handleBytesWritten() wait pauseMs
    // before the next packet.
    if (m_packetIndex % kProgressEvery == 0) {
        const float percent = transferPercent();
        emit passMessage(QStringLiteral("transfer progress: %1").arg(double(percent), 0, 'f', 2));
        // The transfer takes the lower half of the overall progress: 50 percent sent shows as 25.
        emit passProgress(int(percent * 0.5f));
        m_pause = true;
    }
    ++m_packetIndex;
}

// Advances the state machine once the packet in flight is completely out. Replies are not handled
// here; for commands that expect one, this restarts m_writeTimer with the longer wait for the
// answer.
void SerialUpdater::handleBytesWritten(qint64 bytes)
{
    m_writeTimer.stop();
    if (m_commandState == kNoCommand)
        return;
    // The port may report a packet in parts: after 100 of 256 bytes, 156 are left and the time
    // limit starts afresh. Moving on at the first report would count the packet too early.
    if (m_unwritten > 0) {
        m_unwritten -= bytes;
        if (m_unwritten > 0) {
            m_writeTimer.start(m_intervals.writeMs);
            return;
        }
    }
    const int n = m_send.size();
    switch (m_commandState) {
    case CDC_ISP_CMD_FILE_START:
        emit passMessage(QStringLiteral("send file start ok"));
        m_commandState = CDC_ISP_CMD_FILE_DATA;
        m_packetIndex = 0;
        m_pause = false;
        processWriteFile();
        break;
    case CDC_ISP_CMD_FILE_DATA:
        // Subtracts a full payload even for the short last packet, so 98 left becomes -153; the
        // test is therefore for above zero, not for non-zero.
        m_remaining -= n - kHeaderSize;
        if (m_remaining > 0) {
            if (m_pause) {
                m_pause = false;
                schedule(m_intervals.pauseMs, &SerialUpdater::processWriteFile);
            } else {
                processWriteFile();
            }
        } else {
            emit passMessage(QStringLiteral("transfer progress: %1").arg(double(transferPercent()), 0, 'f', 2));
            // Reported explicitly because the periodic progress rarely falls on the last packet;
            // the flashing phase continues from 50.
            emit passProgress(50);
            m_file.close();
            m_commandState = CDC_ISP_CMD_FILE_END;
            emit passMessage(QStringLiteral("send file end - Command: %1").arg(commandName(CDC_ISP_CMD_FILE_END)));
            sendCommand(CDC_ISP_CMD_FILE_END);
        }
        break;
    case CDC_ISP_CMD_FILE_END:
        setCurrentStep(SendingFileEnd);
        emit passMessage(QStringLiteral("send file end ok"));
        if (m_connectionType == ViaUEbox) {
            const int command = checkUEBoxUpdateCommand();
            emit passMessage(QStringLiteral("Transitioning to local destination mode: %1").arg(commandName(command)));
            // Assigned before the check so that the failure messages name the command that was
            // chosen.
            m_commandState = command;
            if (command == CDC_ISP_CMD_NONE) {
                // No destination to name: nothing would ever answer.
                emit passMessage(QStringLiteral("No destination command for update type %1").arg(m_updateType));
                processFailed();
                return;
            }
            sendCommand(command);
        } else {
            // State and timer must both be set before takeEarlyReply(): handleReadyRead() ignores
            // bytes in any other state, and it stops the timer when it takes the reply.
            m_commandState = CDC_ISP_CMD_FILE_TEST;
            m_writeTimer.start(m_intervals.md5WaitMs);
            takeEarlyReply();
        }
        break;
    case CDC_ISP_CMD_FW_UPDATE:
        emit passMessage(QStringLiteral("trigger fw update ok"));
        m_writeTimer.start(m_intervals.triggerWaitMs);
        break;
    case CDC_ISP_CMD_PROGRESS:
        emit passMessage(QStringLiteral("check fw update progress ok"));
        m_writeTimer.start(m_intervals.progressWaitMs);
        break;
    case CDC_ISP_CMD_DEST_LOCAL:
    case CDC_ISP_CMD_DEST_REMOTE_1:
        emit passMessage(QStringLiteral("Current state: %1. Waiting for MD5 verification. Timeout set to 60 seconds.")
                             .arg(commandName(m_commandState)));
        // The destination command gets no reply of its own; the next thing expected is the
        // device's MD5, as on a direct connection.
        m_commandState = CDC_ISP_CMD_FILE_TEST;
        m_writeTimer.start(m_intervals.md5WaitMs);
        takeEarlyReply();
        break;
    default:
        break;
    }
}

void SerialUpdater::takeEarlyReply()
{
    // The port reports a write done one turn of the event loop after the
    // bytes left; a quick device's MD5 may already be waiting, and no new
    // ready-read would come for it.
    if (m_port.bytesAvailable() > 0)
        handleReadyRead();
}

// Returns the byte count, or -1 on error. The buffer must hold kReplySize bytes.
qint64 SerialUpdater::readData(char *buffer)
{
    return m_port.read(buffer, kReplySize);
}

void SerialUpdater::handleReadyRead()
{
    // Only an awaited reply ends a wait: bytes a device sends while a write
    // is under way must not take that write's time limit away.
    switch (m_commandState) {
    case CDC_ISP_CMD_FILE_TEST: {
        m_writeTimer.stop();
        setCurrentStep(VerifyingMd5);
        m_receive.fill('\0');
        const qint64 got = readData(m_receive.data());
        // At most the 32 hex digits are compared, and anything after them is ignored. A failed
        // read gives -1, which is clamped to 0; the empty text then fails the comparison, because
        // m_localMd5 is never empty here.
        const QString received = QString::fromLocal8Bit(m_receive.constData(), int(qBound<qint64>(0, got, 32)));
        emit passMessage(QStringLiteral("Received file MD5 from CDC: %1").arg(received));
        if (received.compare(m_localMd5, Qt::CaseInsensitive) != 0) {
            emit passMessage(QStringLiteral("MD5 verification failed. Local MD5: %1, Received MD5: %2")
                                 .arg(m_localMd5, received));
            processFailed();
            return;
        }
        emit passMessage(QStringLiteral("MD5 verification successful"));
        // The state stays at FILE_TEST until triggerISP() runs after the delay.
        schedule(m_intervals.md5ToTriggerMs, &SerialUpdater::triggerISP);
        break;
    }
    // The answer to the trigger has the form of a progress reply. Polling starts after
    // triggerToPollMs, with the state already switched because processUpdate() doesn't set it.
    case CDC_ISP_CMD_FW_UPDATE: {
        m_writeTimer.stop();
        setCurrentStep(TriggeringUpdate);
        readProgressReply();
        schedule(m_intervals.triggerToPollMs, &SerialUpdater::processUpdate);
        m_commandState = CDC_ISP_CMD_PROGRESS;
        m_pollCount = 0;
        break;
    }
    case CDC_ISP_CMD_PROGRESS: {
        m_writeTimer.stop();
        if (m_pollCount == 0)
            setCurrentStep(MonitoringProgress);
        const unsigned int b = readProgressReply();
        // Polling ends at a reported 100 or at the 101st reply, whatever that one says, so a
        // device that never reaches 100 can't keep it going forever.
        const int taken = m_pollCount++;
        if (taken >= 100 || m_lastProgress == 100) {
            completeUpdate();
            return;
        }
        // Flashing takes the upper half of the overall progress: a reported 60 shows as 80.
        if (b <= 100)
            emit passProgress(int(b / 2 + 50));
        else
            emit passMessage(QStringLiteral("update progress %1 above 100 ignored").arg(b));
        schedule(m_intervals.pollMs, &SerialUpdater::processUpdate);
        break;
    }
    default:
        break;
    }
}

unsigned int SerialUpdater::readProgressReply()
{
    m_receive.fill('\0');
    readData(m_receive.data());
    // Read as unsigned, so a byte of 200 stays 200 and is rejected below instead of turning
    // negative where char is signed. The buffer was cleared first, so a read that brings nothing
    // counts as 0.
    const unsigned int b = quint8(m_receive.at(0));
    emit passMessage(QStringLiteral("update progress: %1").arg(b));
    // A figure above 100 is no progress and never replaces the last one.
    if (b <= 100)
        m_lastProgress = b;
    return b;
}

// The state changes before the send, so handleBytesWritten() recognises the packet and a failed
// write is reported with code 6.
void SerialUpdater::triggerISP()
{
    if (!m_port.isOpen())
        return;
    m_commandState = CDC_ISP_CMD_FW_UPDATE;
    emit passMessage(QStringLiteral("trigger fw update - Command: %1").arg(commandName(CDC_ISP_CMD_FW_UPDATE)));
    sendCommand(CDC_ISP_CMD_FW_UPDATE);
}

// Sends one poll; handleReadyRead() schedules the next after the reply, so polls never overlap.
void SerialUpdater::processUpdate()
{
    if (!m_port.isOpen())
        return;
    emit passMessage(QStringLiteral("check fw update progress - Command: %1").arg(commandName(CDC_ISP_CMD_PROGRESS)));
    sendCommand(CDC_ISP_CMD_PROGRESS);
}

// The port is released before the reboot wait, since the device is about to drop off the bus.
// closeAndRelease() must come first: it also stops m_rebootTimer, which is started at the end.
void SerialUpdater::completeUpdate()
{
    emit passMessage(QStringLiteral("Firmware update completed. Waiting for camera to reboot."));
    closeAndRelease();
    emit passProgress(99);
    setCurrentStep(WaitingForReboot);
    if (m_serialStatus != KespaZirFWUpdater::RebootWaiting)
        setSerialUpdateStatus(KespaZirFWUpdater::RebootWaiting);
    emit passMessage(QStringLiteral("Waiting for camera to reboot..."));
    m_rebootTimer.start(m_intervals.rebootMs);
}

// Reports success after the fixed wait alone, without looking for the camera again. The status is
// set directly, so listeners learn of completion through finishUpgrade and not statusChanged.
void SerialUpdater::handleRebootTimeout()
{
    if (m_serialStatus != KespaZirFWUpdater::RebootWaiting)
        return;
    setCurrentStep(UpdateCompleted);
    m_serialStatus = KespaZirFWUpdater::Completed;
    emit passMessage(QStringLiteral("Camera reboot completed."));
    emit passProgress(100);
    emit finishUpgrade(true, 0);
}

// Must run before closeAndRelease(), which clears the command state and progress it reads. Codes 2
// to 7 name the command that failed. Other states, such as a destination command, end in 8 for a
// closed port, 9 while the write timer runs, or 1.
int SerialUpdater::determineErrorCode() const
{
    switch (m_commandState) {
    case CDC_ISP_CMD_FILE_START: return 3;
    case CDC_ISP_CMD_FILE_DATA: return 2;
    case CDC_ISP_CMD_FILE_END: return 4;
    case CDC_ISP_CMD_FILE_TEST: return 5;
    case CDC_ISP_CMD_FW_UPDATE: return 6;
    default: break;
    }
    if (m_commandState == CDC_ISP_CMD_PROGRESS && m_lastProgress < 100)
        return 7;
    if (!m_port.isOpen())
        return 8;
    return m_writeTimer.isActive() ? 9 : 1;
}

int SerialUpdater::checkUEBoxUpdateCommand() const
{
    switch (m_updateType) {
    case UEboxUpdate: return CDC_ISP_CMD_DEST_LOCAL;
    case RemoteDestinationUpdate: return CDC_ISP_CMD_DEST_REMOTE_1;
    default: return CDC_ISP_CMD_NONE;
    }
}

// Ends a transfer as failed. The code and the messages come first because releasing wipes the
// state they describe; slots connected directly to finishUpgrade therefore still see the port open
// and the command state set.
void SerialUpdater::processFailed()
{
    const int code = determineErrorCode();
    emit passMessage(QStringLiteral("Process failed at stage: %1").arg(stepToString(m_currentStep)));
    emit passMessage(QStringLiteral("Current Command state: %1").arg(commandName(m_commandState)));
    emit passMessage(QStringLiteral("Error code: %1").arg(code));
    if (m_commandState == CDC_ISP_CMD_FILE_DATA)
        emit passMessage(QStringLiteral("File write index: %1, Remaining file size: %2").arg(m_packetIndex).arg(m_remaining));
    emit finishUpgrade(false, code);
    closeAndRelease();
}

// Each state allows one expiry with no resend: the transfer ends, as a failure except late in
// flashing.
void SerialUpdater::handleTimeout()
{
    switch (m_commandState) {
    case CDC_ISP_CMD_FILE_DATA:
        emit passMessage(QStringLiteral("write data %1 timeout").arg(m_packetIndex));
        processFailed();
        break;
    case CDC_ISP_CMD_FILE_TEST:
        emit passMessage(QStringLiteral("read MD5 timeout"));
        processFailed();
        break;
    case CDC_ISP_CMD_FW_UPDATE:
        emit passMessage(QStringLiteral("trigger fw update timeout"));
        processFailed();
        break;
    case CDC_ISP_CMD_PROGRESS:
        // With a last report of 51 the silence counts as success; with 50 it fails with code 7.
        // The value must be tested before closeAndRelease() resets it to 0.
        if (m_lastProgress >= 51) {
            // A camera that falls silent late in flashing is taken to be rebooting.
            closeAndRelease();
            emit finishUpgrade(true, 0);
        } else {
            emit passMessage(QStringLiteral("update progress timeout"));
            processFailed();
        }
        break;
    case CDC_ISP_CMD_FILE_START:
    case CDC_ISP_CMD_FILE_END:
    case CDC_ISP_CMD_DEST_LOCAL:
    case CDC_ISP_CMD_DEST_REMOTE_1:
        emit passMessage(QStringLiteral("write cmd %1 timeout").arg(commandName(m_commandState)));
        processFailed();
        break;
    default:
        break;
    }
}

// Asks the system without waiting, as the poll timeout is 0. POLLHUP needs no request in the
// events field, because poll() reports it regardless.
bool SerialUpdater::lineHungUp() const
{
    const int fd = int(m_port.handle());
    if (fd < 0)
        return false;
    pollfd p{fd, POLLIN | POLLOUT, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

// Only a lost device ends the transfer here. Other errors are logged, and a write or reply that
// stalls because of them is left to m_writeTimer.
void SerialUpdater::handleSerialError(QSerialPort::SerialPortError error)
{
    if (error == QSerialPort::NoError)
        return;
    // A removed device can show as endless read or write errors on a hung-up
    // line rather than as a removal; both end the transfer the same way.
    if ((error == QSerialPort::ReadError || error == QSerialPort::WriteError) && lineHungUp())
        error = QSerialPort::ResourceError;
    QString type = QStringLiteral("Unknown");
    QString description = QStringLiteral("An unspecified error occurred.");
    for (const ErrorText &t : kErrorTexts) {
        if (t.error == error) {
            type = QLatin1String(t.type);
            description = QLatin1String(t.description);
        }
    }
    emit passMessage(QStringLiteral("Serial Port Error Occurred during upgrade.\nError Type: %1\nError Description: "
                                    "%2\nQt Error String: %3\nCurrent Update Stage: %4\nCurrent Command State: %5")
                         .arg(type, description, m_port.errorString(), stepToString(m_currentStep),
                              commandName(m_commandState)));
    emit passMessage(QStringLiteral("File Write Index: %1").arg(m_packetIndex));
    emit passMessage(QStringLiteral("Remaining File Size: %1").arg(m_remaining));
    emit passMessage(QStringLiteral("Update Progress: %1%").arg(m_lastProgress));
    if (error != QSerialPort::ResourceError) {
        emit passMessage(QStringLiteral("Error encountered. Please check the device connection and try again."));
        return;
    }
    emit passMessage(QStringLiteral("Device not found while upgrading. Terminating update process."));
    // No more notifications of the dead line; the port is closed once the
    // port's own notification has returned.
    disconnect(&m_port, nullptr, this, nullptr);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The queued call may run after a timeout or the owner has already released the port;
            // the check then avoids a second finishUpgrade.
            if (m_port.isOpen())
                processFailed();
        },
        Qt::QueuedConnection);
}

// There is a single slot: a new call replaces a pending step and restarts its delay.
void SerialUpdater::schedule(int ms, void (SerialUpdater::*step)())
{
    m_step = step;
    m_stepTimer.start(ms);
}

// Can be called in any state and repeatedly. It emits no signal of this class and keeps the reboot
// status, packet size, connection type and update type, so only the IDs must be set again for
// another run.
void SerialUpdater::closeAndRelease()
{
    m_writeTimer.stop();
    m_rebootTimer.stop();
    m_stepTimer.stop();
    m_step = nullptr;
    if (m_file.isOpen())
        m_file.close();
    // Disconnected before closing, so nothing the port emits while it closes can re-enter the
    // handlers.
    disconnect(&m_port, nullptr, this, nullptr);
    if (m_port.isOpen())
        m_port.close();
    m_portInfo = SerialPortEntry();
    m_portFound = false;
    m_vendorId = 0;
    m_productId = 0;
    m_fileSize = 0;
    m_remaining = 0;
    m_commandState = kNoCommand;
    m_lastProgress = 0;
    m_unwritten = 0;
}
