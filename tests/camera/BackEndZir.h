#pragma once

// A camera object for tests of the code around the back end: the inert
// FakeZir whose device record, standard controls and extension-unit requests
// are those of a real per-device back end on the simulated world's camera at
// its index (255: the first one), always over UVC. Creation fails for an
// index beyond the world's devices.

#include "FakeZir.h"
#include "MacUVCZirOC.h"

#include <memory>
#include <mutex>

class BackEndZir : public FakeZir
{
public:
    static UVCZir *create(int index)
    {
        const int devices = SimWorld::instance()->devices().size();
        if (index != 255 && (index < 0 || index >= devices))
            return nullptr;
        return new BackEndZir(index);
    }

    explicit BackEndZir(int index) : FakeZir(index) {}

    UVCZirDeviceInfo getDeviceInfo() override { return backEnd()->deviceRecord(); }
    int getExProperty(int selector, void *buffer, int length, int kind) override
    {
        return backEnd()->getExProperty(selector, buffer, length, kind);
    }
    int setExProperty(int selector, const void *data, int length, int kind) override
    {
        return backEnd()->setExProperty(selector, data, length, kind);
    }
    int getProperty(int controlId, int *value) override { return backEnd()->getProperty(controlId, value); }
    int setProperty(int controlId, int value, int flag) override
    {
        return backEnd()->setProperty(controlId, value, flag);
    }
    int getPropertyRange(int controlId, int *min, int *max, int *def) override
    {
        return backEnd()->getPropertyRange(controlId, min, max, def);
    }

private:
    // Made on first use, so fetching and releasing the object log nothing.
    std::shared_ptr<MacUVCZirOC> backEnd()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_backEnd) {
            m_backEnd = MacUVCZirOC::create(cameraIndex() == 255 ? 0 : cameraIndex());
            m_backEnd->setExPropertyViaHid(false);
        }
        return m_backEnd;
    }

    std::mutex m_lock;
    std::shared_ptr<MacUVCZirOC> m_backEnd;
};
