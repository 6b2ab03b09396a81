#include "UVCZirRegistry.h"

#include "UVCZir.h"
#include "MacUVCZir.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

std::mutex g_creationMutex;
std::atomic<UVCZirRegistry *> g_registry{nullptr};

std::mutex g_factoryMutex;
UVCZirRegistry::CameraFactory g_factory;

UVCZirRegistry::CameraFactory currentFactory()
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    if (g_factory)
        return g_factory;
    return &MacUVCZir::create;
}

// The last user may be a worker thread: an object that lives in another
// thread is deleted there, through its event loop.
void deleteCamera(UVCZir *camera)
{
    if (!camera)
        return;
    if (camera->thread() == QThread::currentThread() || !camera->thread() || camera->thread()->isFinished())
        delete camera;
    else
        camera->deleteLater();
}

void printGetNull()
{
    std::printf("[test %s] get NULL\n", "getUVCZirInstance");
    std::fflush(stdout);
}

} // namespace

UVCZirRegistry *UVCZirRegistry::instance()
{
    UVCZirRegistry *r = g_registry.load();
    if (r)
        return r;
    std::lock_guard<std::mutex> guard(g_creationMutex);
    r = g_registry.load();
    if (!r) {
        r = new UVCZirRegistry;
        g_registry.store(r);
    }
    return r;
}

void UVCZirRegistry::setCameraFactory(CameraFactory factory)
{
    std::lock_guard<std::mutex> guard(g_factoryMutex);
    g_factory = std::move(factory);
}

UVCZirPtr UVCZirRegistry::create(int index)
{
    UVCZir *camera = currentFactory()(index);
    if (!camera)
        return UVCZirPtr();
    // The first caller may be a PTZ or poller thread, which has no event loop
    // and may end first: the object lives on the GUI thread whoever made it,
    // so its deferred deletion and queued calls always run.
    QCoreApplication *app = QCoreApplication::instance();
    if (app && camera->thread() == QThread::currentThread() && camera->thread() != app->thread())
        camera->moveToThread(app->thread());
    return UVCZirPtr(camera, &deleteCamera);
}

UVCZirPtr getUVCZirInstance(int index)
{
    UVCZirRegistry *r = UVCZirRegistry::instance();
    const unsigned i = unsigned(index);
    std::lock_guard<std::mutex> guard(r->registryMutex);
    if (!r->defaultCamera) {
        r->defaultCamera = r->create(255);
        if (!r->defaultCamera) {
            printGetNull();
            return nullptr;
        }
    }
    if (i == 255)
        return r->defaultCamera;
    if (i > 7) {
        printGetNull();
        return nullptr;
    }
    if (!r->cameras[i]) {
        r->cameras[i] = r->create(int(i));
        if (!r->cameras[i]) {
            printGetNull();
            return nullptr;
        }
    }
    return r->cameras[i];
}

void releaseUVCZirInstance(int index)
{
    UVCZirRegistry *r = UVCZirRegistry::instance();
    const unsigned i = unsigned(index);
    UVCZirPtr dropped;
    {
        std::lock_guard<std::mutex> guard(r->registryMutex);
        if (i == 255) {
            dropped = std::move(r->defaultCamera);
            r->defaultCamera.reset();
        } else if (i <= 7 && r->cameras[i]) {
            std::printf("[test %s] released: %d\n", "releaseUVCZirInstance", int(i));
            std::fflush(stdout);
            dropped = std::move(r->cameras[i]);
            r->cameras[i].reset();
        }
    }
    // The registry's hold ends here, outside the lock; an object still in use
    // elsewhere lives on until its last user drops it.
}
