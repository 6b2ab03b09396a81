/*
 * Sends activation and deactivation requests for the camera extension and records how they end.
 * The system manager gets this object as its delegate and answers through the request methods: a
 * replacement stores how the installed version compares with the new one, and the finish sets the
 * state and hands that comparison to the handler. The state therefore reflects the answers
 * received by this process, not a query to the system.
 */
#include "CameraExtensionDelegate.h"

#include "AppBundle.h"
#include "LogCategories.h"

#include <QFileInfo>

namespace {
const QString kExtensionProgram = QStringLiteral("OrbiconExtension");
} // namespace

CameraExtensionDelegate *CameraExtensionDelegate::sharedInstance()
{
    static CameraExtensionDelegate *delegate = new CameraExtensionDelegate;
    return delegate;
}

void CameraExtensionDelegate::reset()
{
    m_state = NothingRequested;
    m_versionResult = 0;
    m_onRequestFinished = nullptr;
}

std::optional<ExtensionBundle> CameraExtensionDelegate::extensionBundle() const
{
    const QString directory = AppBundle::path();
    qCDebug(lcShell, "extensionDirectoryURL: %s", qPrintable(directory));
    const QString program = AppBundle::program(kExtensionProgram);
    // Without the program file there is nothing to submit; both callers then return and leave the
    // state as it was.
    if (!QFileInfo(program).isFile()) {
        qCDebug(lcShell, "Failed to find any system extensions");
        return std::nullopt;
    }
    return ExtensionBundle {kExtensionProgram, program, AppBundle::version()};
}

void CameraExtensionDelegate::activateCameraExtension()
{
    qCDebug(lcShell, "%s", "activateCameraExtension");
    const std::optional<ExtensionBundle> bundle = extensionBundle();
    if (!bundle)
        return;
    // A replacement of an earlier request must not make this one restart the application.
    m_versionResult = 0;
    SystemExtensionManager::shared()->submitActivation(*bundle, this);
}

void CameraExtensionDelegate::deactivateCameraExtension()
{
    qCDebug(lcShell, "%s", "deactivateCameraExtension");
    const std::optional<ExtensionBundle> bundle = extensionBundle();
    if (!bundle)
        return;
    SystemExtensionManager::shared()->submitDeactivation(*bundle, this);
}

QList<int> CameraExtensionDelegate::versionNumbersFromString(const QString &version)
{
    QList<int> numbers;
    if (version.isEmpty())
        return numbers;
    // A part that is not a number becomes 0, so "2.x.1" gives 2, 0, 1.
    for (const QString &part : version.split(QLatin1Char('.')))
        numbers << part.toInt();
    return numbers;
}

int CameraExtensionDelegate::compareVersion(const QString &a, const QString &b)
{
    const QList<int> left = versionNumbersFromString(a);
    const QList<int> right = versionNumbersFromString(b);
    const int count = qMax(left.size(), right.size());
    // Parts are compared as numbers from the left, and the first difference decides. "1.10"
    // against "1.9" gives 1, since 10 is above 9; "1.2" against "1.2.3" gives -1, since the
    // missing third part counts as 0.
    for (int i = 0; i < count; ++i) {
        const int l = left.value(i, 0);
        const int r = right.value(i, 0);
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

bool CameraExtensionDelegate::requestActionForReplacing(const QString &installedVersion, const QString &newVersion)
{
    qCDebug(lcShell, "%s Replacing extension version %s with %s", "-[CameraExtensionDelegate request:actionForReplacingExtension:withExtension:]",
            qPrintable(installedVersion), qPrintable(newVersion));
    // The installed version is the left side, so 1 means that it is higher than the new one. The
    // replacement is accepted whatever the result; the number is kept for
    // requestDidFinishWithResult.
    m_versionResult = compareVersion(installedVersion, newVersion);
    return true;
}

void CameraExtensionDelegate::requestNeedsUserApproval()
{
    qCDebug(lcShell, "%s Extension needs user approval", "-[CameraExtensionDelegate requestNeedsUserApproval:]");
    m_state = NeedsUserApproval;
}

void CameraExtensionDelegate::requestDidFinishWithResult(int result)
{
    qCDebug(lcShell, "%s Request finished with result: %ld", "-[CameraExtensionDelegate request:didFinishWithResult:]", long(result));
    // A result that still waits for a reboot already counts as activated.
    if (result == ExtensionRequestResult::Completed || result == ExtensionRequestResult::WillCompleteAfterReboot) {
        m_state = Activated;
        if (m_versionResult == 1)
            qCDebug(lcShell, "The existing version is higher. will restart Orbicon....");
        else if (m_versionResult == 0)
            qCDebug(lcShell, "The versions are the same.");
    } else {
        m_state = Failed;
    }
    // Called for a failing result too, so the handler cannot take the call itself as success; it
    // can read the state, which is already set.
    if (m_onRequestFinished)
        m_onRequestFinished(m_versionResult);
}

void CameraExtensionDelegate::requestDidFailWithError(const QString &error)
{
    qCDebug(lcShell, "%s request failed: %s", "-[CameraExtensionDelegate request:didFailWithError:]", qPrintable(error));
    // An error ends the request without calling the finished handler.
    m_state = Failed;
}
