// An audio relay client driven line by line on standard input; it prints
// one line per relay callback ("cb <callback> <arguments>"), texts
// percent-encoded ("(nil)" no text, "(empty)" the empty text), bytes as
// their length and digest.
#include "FramePattern.h"
#include "PTH_XPCClientManager.h"
#include "RelayTestClientIO.h"

#include <QCoreApplication>
#include <QStringList>

namespace {

using namespace RelayTestClientIO;

// Puts the size before the digest, the same shape that the relay test's own bytesInfo builds from
// a seed, so the two texts can be compared as they are; changing one means changing both.
QByteArray bytesInfo(const QByteArray &bytes) { return QByteArray::number(bytes.size()) + ' ' + FramePattern::digest(bytes); }

// Shared by Recorder::out and runClient: the recorder passes it before each line it prints, and
// main hands the same object to runClient, so both have to use this one instance.
Gate s_gate;

class Recorder : public PTH_XPCClientManagerDelegate
{
public:
    // The callbacks all print through here, so the gate and the "cb " prefix apply to them alike;
    // the relay test waits for lines with that prefix.
    void out(const QByteArray &line)
    {
        s_gate.pass();
        emitLine("cb " + line);
    }
    void onReceiveDisconnectFromServer() override { out("onReceiveDisconnectFromServer"); }
    void onReceiveDisconnectFromClient(const QString &id) override { out("onReceiveDisconnectFromClient: " + enc(id)); }
    void onReceiveMessage(const QString &m, const QString &id) override
    {
        out("onReceiveMessage:byIdentifier: " + enc(m) + ' ' + enc(id));
    }
    void onReceiveDefaultOutputId(quint32 v) override { out("onReceiveDefaultOutputId: " + QByteArray::number(v)); }
    void onReceiveAudioPlayThroughRegistered() override { out("onReceiveAudioPlayThroughRegistered"); }
    void onReceiveAudioBuffer(const QByteArray &b) override { out("onReceiveAudioBuffer: " + bytesInfo(b)); }
    void onReceiveStartPlayThrough(const QString &id) override { out("onReceiveStartPlayThrough: " + enc(id)); }
    void onReceiveStopPlayThrough(const QString &id) override { out("onReceiveStopPlayThrough: " + enc(id)); }
    void onReceiveChangedZoltDevice(const QString &d, const QString &id) override
    {
        // The spelling byIdentifer is what the relay test expects for this one callback;
        // correcting it here would break the comparison.
        out("onReceiveChangedZoltDevice:byIdentifer: " + enc(d) + ' ' + enc(id));
    }
    void onReceiveRemovedZoltDevice(const QString &d, const QString &id) override
    {
        out("onReceiveRemovedZoltDevice:byIdentifier: " + enc(d) + ' ' + enc(id));
    }
    void onReceiveAddedZoltDevice(const QString &d, const QString &id) override
    {
        out("onReceiveAddedZoltDevice:byIdentifier: " + enc(d) + ' ' + enc(id));
    }
    void onReceiveSetPlaySoundsDevice(const QString &u, const QString &id) override
    {
        out("onReceiveSetPlaySoundsDevice:byIdentifier: " + enc(u) + ' ' + enc(id));
    }
    void onReceiveMicrophoneData(const QByteArray &b, const QString &id) override
    {
        out("onReceiveMicrophoneData:byIdentifier: " + bytesInfo(b) + ' ' + enc(id));
    }
};

// The commands of this program alone.
void runCommand(PTH_XPCClientManager &m, const QList<QByteArray> &f)
{
    // value() gives an empty field where the line has too few, and toInt() or toUInt() turns that
    // into 0, so a short command still runs, with empty or zero arguments. A command not listed
    // here does nothing in this function.
    const QByteArray cmd = f.value(0);
    if (cmd == "msg") {
        m.notifyMessage(dec(f.value(1)));
    } else if (cmd == "start") {
        m.notifyStartPlayThrough();
    } else if (cmd == "stop") {
        m.notifyStopPlayThrough();
    } else if (cmd == "changed") {
        m.notifyChangedZoltDevice(dec(f.value(1)));
    } else if (cmd == "removed") {
        m.notifyRemovedZoltDevice(dec(f.value(1)));
    } else if (cmd == "added") {
        m.notifyAddedZoltDevice(dec(f.value(1)));
    } else if (cmd == "playsounds") {
        m.notifySetPlaySoundsDevice(dec(f.value(1)));
    } else if (cmd == "mic") {
        // Seed first, size second: "mic 5 333" sends the 333 bytes of pattern 5, which the test
        // makes again for its expected digest.
        m.notifyGetMicrophoneData(FramePattern::make(f.value(1).toInt(), f.value(2).toInt()));
    } else if (cmd == "defaultout") {
        m.broadcastDefaultOutputId(f.value(1).toUInt());
    } else if (cmd == "ptregistered") {
        m.notifyAudioPlayThroughRegistered();
    } else if (cmd == "buffers") {
        // buffers <first seed> <count>: 1920-byte buffers, seeds counting up.
        const int first = f.value(1).toInt();
        // Without a count one buffer goes out, so "buffers 40" sends seed 40 alone, while "buffers
        // 1000 40" sends seeds 1000 to 1039.
        const int count = f.value(2).isEmpty() ? 1 : f.value(2).toInt();
        for (int i = 0; i < count; ++i)
            m.broadcastAudioBuffer(FramePattern::make(first + i, 1920));
    } else if (cmd == "leave") {
        m.notifyDisconnect();
    } else if (cmd == "helper") {
        // The manager has no server proxy before its first registration, hence the check.
        if (auto server = m.server())
            server->PTH_disconnectFromHelper();
    } else if (cmd == "forge") {
        // A call that carries another client's identifier.
        if (auto server = m.server())
            server->PTH_broadcastMessage(dec(f.value(2)), dec(f.value(1)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The manager is the process-wide one, so the commands and the recorder's callbacks belong to
    // the same registration.
    RelayTestClientIO::runClient<PTH_XPCClientManager>(app, *PTH_XPCClientManager::shared(), std::make_shared<Recorder>(),
                                                       s_gate, runCommand);
}
