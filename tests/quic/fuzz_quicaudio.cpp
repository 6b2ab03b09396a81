/*
 * Runs one input through four consumers of received audio in turn and reports broken rules through
 * FuzzHarness::onViolation(). The reassembler and the queues are made afresh for each input, while
 * the VMic lives as long as the process, so its stream still holds the writes of earlier inputs.
 * Its checks therefore start from a count taken beforehand or look only at the end of what was
 * written. The handler may return, as the replay test's does, and the run then goes on.
 */
#include "FuzzRegistry.h"

#include "QuicAudioPacket.h"
#include "QuicAudioReassembler.h"
#include "RodarerQueues.h"
#include "VdAudioOutput.h"
#include "audio/sim/SimAudioSystem.h"
#include "audio/sim/SimPcmBackend.h"
#include "audio/sim/SimPcmOutput.h"
#include "sim/SimWorld.h"

#include <QString>

#include <memory>

// Received stream bytes from a peer that follows no rule: the header check
// at every offset, the reassembler fed in pieces, the receive stage and the
// virtual microphone output. After any input valid packets follow; they
// must come out whole.

namespace {

// The seed shifts each payload byte by 31, so a check can tell which packet came out: the first
// payload byte is 32 for seed 1 and 63 for seed 2.
QByteArray validPacket(int seed)
{
    QByteArray pcm(QuicAudioPacket::PcmBytes, '\0');
    for (int i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<char>((i * 7 + seed * 31 + 1) & 0xFF);
    return QuicAudioPacket::build(pcm, 1);
}

// The virtual microphone output on a simulated VMic, made once per process.
struct VMic
{
    std::unique_ptr<SimAudioSystem> system;
    std::unique_ptr<SimPcmBackend> pcm;
    std::unique_ptr<VdAudioOutput> out;
    SimPcmOutput* stream = nullptr;

    static VMic& instance()
    {
        static VMic vmic;
        return vmic;
    }

private:
    VMic()
    {
        SimWorld::instance()->resetFromJson(R"({ "devices": [], "system": { "audioDriver": true } })");
        system.reset(new SimAudioSystem(SimWorld::instance()));
        pcm.reset(new SimPcmBackend(system.get()));
        pcm->setFolder(QString());
        // The backend has to be the shared one before VdAudioOutput is made, and the stream can be
        // looked up only after that.
        PcmBackend::setShared(pcm.get());
        out.reset(new VdAudioOutput);
        const QList<SimPcmOutput*> on = pcm->outputsOn(SimAudioSystem::DriverMicrophoneUid);
        stream = on.isEmpty() ? nullptr : on.first();
    }
};

} // namespace

ORBICON_FUZZ_TARGET(fuzz_quicaudio)
{
    const int len = static_cast<int>(qMin<size_t>(size, 200000));
    const char* bytes = reinterpret_cast<const char*>(data);
    // The last round, i == len, passes an empty tail. The result is ignored, since only the reads
    // matter here.
    for (int i = 0; i <= len; ++i)
        QuicAudioPacket::headerValid(bytes + i, len - i);

    // The first byte picks the piece size, so a saved input repeats its own split: 0x0F gives
    // pieces of 16 bytes. Empty input gives 1.
    const int step = len > 0 ? (static_cast<unsigned char>(bytes[0]) % 1500) + 1 : 1;
    QuicAudioReassembler reassembler;
    for (int pos = 0; pos < len; pos += step) {
        for (const QByteArray& p : reassembler.feed(bytes + pos, qMin(step, len - pos)))
            if (p.size() != QuicAudioPacket::PacketBytes || !QuicAudioPacket::headerValid(p.constData(), p.size()))
                FuzzHarness::onViolation()(QStringLiteral("reassembler gave a %1-byte packet").arg(p.size()));
    }
    // A full packet's worth may not stay behind; it must have been given out or dropped by now.
    if (reassembler.pendingBytes() >= QuicAudioPacket::PacketBytes)
        FuzzHarness::onViolation()(QStringLiteral("reassembler holds %1 bytes").arg(reassembler.pendingBytes()));
    // Leftover input may swallow the first packet, so only the second has to come out whole.
    const QByteArray next = validPacket(1) + validPacket(2);
    const QList<QByteArray> after = reassembler.feed(next.constData(), next.size());
    if (after.isEmpty() || after.last() != validPacket(2))
        FuzzHarness::onViolation()(QStringLiteral("the stream did not resync after %1 bytes").arg(len));

    RodarerQueues queues;
    queues.receiveIndication(QByteArray(bytes, len));
    queues.receiveIndication(next);
    QByteArray last;
    // An empty array from takeFirst() ends the drain.
    for (QByteArray e = queues.receiveQueue().takeFirst(); !e.isEmpty(); e = queues.receiveQueue().takeFirst())
        last = e;
    if (last != validPacket(2))
        FuzzHarness::onViolation()(QStringLiteral("the receive stage lost the next valid packet"));

    VMic& vmic = VMic::instance();
    if (!vmic.stream) {
        FuzzHarness::onViolation()(QStringLiteral("the virtual microphone did not open"));
        return 0;
    }
    const int before = vmic.stream->writes().size();
    for (int pos = 0; pos < len; pos += step)
        vmic.out->onupdateVMicRawData(QByteArray(bytes + pos, qMin(step, len - pos)));
    vmic.out->onupdateVMicRawData(QByteArray(bytes, len));
    vmic.out->onupdateVMicRawData(validPacket(3));
    // A packet in two pieces right after: nothing of the input may be left
    // in the assembly.
    const QByteArray split = validPacket(4);
    vmic.out->onupdateVMicRawData(split.left(1000));
    vmic.out->onupdateVMicRawData(split.mid(1000));
    const QList<int> writes = vmic.stream->writes();
    for (int i = qMax(0, before); i < writes.size(); ++i)
        if (writes.at(i) != QuicAudioPacket::PcmBytes)
            FuzzHarness::onViolation()(QStringLiteral("the virtual microphone took a %1-byte write").arg(writes.at(i)));
    // Both payloads must be the very last bytes written, without their headers and with nothing in
    // between.
    if (!vmic.stream->written().endsWith(validPacket(3).mid(QuicAudioPacket::HeaderBytes) + split.mid(QuicAudioPacket::HeaderBytes)))
        FuzzHarness::onViolation()(QStringLiteral("the virtual microphone lost the next valid packet"));
    return 0;
}
