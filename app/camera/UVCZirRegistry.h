#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class UVCZir;

// A camera object handed out by the registry. Ownership is shared: a release
// drops the registry's hold, and the object goes only when its last user lets
// go, so a thread still working on it never touches a freed object.
using UVCZirPtr = std::shared_ptr<UVCZir>;

// The camera objects of indexes 0..7 and 255 and a few process-wide flags.
// One per process, alive until exit.
class UVCZirRegistry
{
public:
    // Builds the camera object of an index, or answers null when there is none.
    using CameraFactory = std::function<UVCZir *(int index)>;

    static UVCZirRegistry *instance();

    // The back end sets the factory once at start-up; an empty factory
    // restores the built-in one. Objects made earlier stay as they are.
    static void setCameraFactory(CameraFactory factory);

    // Flags read and written directly, without a lock: written on the GUI
    // thread, read by the pollers, which tolerate seeing a change one poll
    // late. Atomic so those unlocked reads are well defined.
    std::atomic<bool> largeScreen{false};
    std::atomic<bool> backgroundMode{false};
    std::atomic<bool> firmwareUpdating{false};
    std::atomic<bool> hidBlocked{false};
    std::atomic<int> currentCameraIndex{255};

private:
    friend UVCZirPtr getUVCZirInstance(int index);
    friend void releaseUVCZirInstance(int index);

    UVCZirRegistry() = default;
    UVCZirPtr create(int index);

    UVCZirPtr cameras[8];
    UVCZirPtr defaultCamera;
    std::mutex registryMutex;
};

// The camera object of an index (0..7, 255), created on first use (on any
// thread; the object then lives on the GUI thread); the default object (255)
// is always created first. Null for any other index or
// when the object cannot be created.
UVCZirPtr getUVCZirInstance(int index);

// Drops the object of an index; the next getUVCZirInstance creates a new one.
void releaseUVCZirInstance(int index);
