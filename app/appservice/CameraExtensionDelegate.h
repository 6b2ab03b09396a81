#pragma once

#include "system/SystemExtensionManager.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Submits the camera extension's activation or deactivation, replaces an
// installed extension of another version and remembers the outcome. The
// system's answers and the finished handler run on the GUI thread.
class CameraExtensionDelegate : public ExtensionRequestDelegate
{
public:
    enum ExtensionState {
        NothingRequested = 0,
        NeedsUserApproval = 1,
        Activated = 2,
        Failed = 3,
    };

    static CameraExtensionDelegate *sharedInstance();

    void activateCameraExtension();
    void deactivateCameraExtension();
    ExtensionState getCameraExtensionState() const { return m_state; }
    // The extension shipped beside Orbicon, with the application's version.
    std::optional<ExtensionBundle> extensionBundle() const;

    static QList<int> versionNumbersFromString(const QString &version);
    // -1 when a is lower, 1 when higher, 0 when equal (missing parts count as 0).
    static int compareVersion(const QString &a, const QString &b);

    bool requestActionForReplacing(const QString &installedVersion, const QString &newVersion) override;
    void requestNeedsUserApproval() override;
    void requestDidFinishWithResult(int result) override;
    void requestDidFailWithError(const QString &error) override;

    int versionResult() const { return m_versionResult; }
    void setOnRequestFinishedBlock(std::function<void(int versionResult)> block) { m_onRequestFinished = std::move(block); }
    // Back to the state of a fresh start (tests).
    void reset();

private:
    CameraExtensionDelegate() = default;

    ExtensionState m_state = NothingRequested;
    int m_versionResult = 0;
    std::function<void(int)> m_onRequestFinished;
};
