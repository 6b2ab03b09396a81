#pragma once

// A camera object whose replies come from the fuzzer's input: each read
// takes one control byte (0xFF: the read fails; 0xF0..0xFE: the whole
// buffer follows; else that many bytes, the rest zero) and then its bytes.
// Writes succeed. The model is chosen once per input. Every camera index
// answers from the same script, so the registry's objects share it.

#include "FakeZir.h"

#include "ModelTraits.h"
#include "UVCZirRegistry.h"

#include <QByteArray>

#include <cstring>

namespace FuzzHarness {

struct ZirScript
{
    QByteArray bytes;
    int at = 0;
    UVCZirDeviceInfo info;

    bool atEnd() const { return at >= bytes.size(); }
    int take()
    {
        return atEnd() ? 0xFF : quint8(bytes.at(at++));
    }
    // One reply into buffer (length bytes): 0 on success, -1 on failure.
    int reply(void *buffer, int length)
    {
        const int control = take();
        if (control == 0xFF)
            return -1;
        if (!buffer || length <= 0)
            return 0;
        std::memset(buffer, 0, size_t(length));
        const int wanted = control >= 0xF0 ? length : qMin(control, length);
        const int n = qMin(wanted, int(bytes.size()) - at);
        if (n > 0)
            std::memcpy(buffer, bytes.constData() + at, size_t(n));
        at += qMax(n, 0);
        return 0;
    }
};

inline ZirScript &zirScript()
{
    static ZirScript script;
    return script;
}

// The product of a byte: one of the table's cameras or speakerphones.
inline quint16 productOfByte(int b)
{
    return b % 32 < 24 ? quint16(0x0101 + b % 32) : quint16(0x0201 + b % 5);
}

inline QString modelOfByte(int b)
{
    const ModelTraits *model = ModelTraits::byProductId(productOfByte(b));
    return model ? model->modelName() : QString();
}

class FuzzZir : public FakeZir
{
public:
    FuzzZir() : FakeZir(0) {}

    int getExProperty(int, void *buffer, int length, int) override { return zirScript().reply(buffer, length); }
    int setExProperty(int, const void *, int, int) override { return 0; }
    int getProperty(int, int *value) override
    {
        unsigned char b[4] = {};
        if (zirScript().reply(b, 4) != 0)
            return -1;
        if (value)
            std::memcpy(value, b, 4);
        return 0;
    }
    int setProperty(int, int, int) override { return 0; }
    int getUACHidProperty(int, void *buffer, int length) override { return zirScript().reply(buffer, length); }
    int setUACHidProperty(int, const void *, int) override { return 0; }
    int getGenHidProperty(int, int, void *buffer, int length, int) override { return zirScript().reply(buffer, length); }
    int setGenHidProperty(int, int, int, const void *, int) override { return 0; }
    int setGenHidProperty2(int, int, const void *, int) override { return 0; }
    int setExHidProperty(const char *, int) override
    {
        const int status = zirScript().take();
        return status == 0xFF ? -1 : status % 13;
    }
    int getExHidReport(ExHidReport *record, int length) override
    {
        return zirScript().reply(record ? record->data : nullptr, qMin(length, int(sizeof record->data)));
    }
    int getPropertyRange(int, int *min, int *max, int *def) override
    {
        int v[3] = {};
        if (zirScript().reply(v, sizeof v) != 0)
            return -1;
        if (min)
            *min = v[0];
        if (max)
            *max = v[1];
        if (def)
            *def = v[2];
        return 0;
    }
    UVCZirDeviceInfo getDeviceInfo() override { return zirScript().info; }
};

// Every camera index answers from the script; set once per process.
inline void useFuzzZir()
{
    static const bool installed = [] {
        UVCZirRegistry::setCameraFactory([](int) -> UVCZir * { return new FuzzZir; });
        return true;
    }();
    (void)installed;
}

// Starts a new input: the first byte chooses the model.
inline void startZirScript(const uint8_t *data, size_t size)
{
    useFuzzZir();
    ZirScript &s = zirScript();
    s.bytes = QByteArray(reinterpret_cast<const char *>(data), int(qMin<size_t>(size, 1 << 16)));
    s.at = 0;
    s.info = UVCZirDeviceInfo();
    const int model = s.take();
    s.info.productId = productOfByte(model);
    s.info.deviceType = model & 0x80 ? 1 : 0;
    s.info.name = modelOfByte(model);
    s.info.serialNumber = QStringLiteral("FZ0001");
}

} // namespace FuzzHarness
