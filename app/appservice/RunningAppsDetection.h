#pragma once

#include <QObject>
#include <QStringList>

class MacAppServiceOC;

// Reports whether an application of the list (conferencing programs that
// may hold the camera) runs, with their names, on every change of the
// running applications. The list is the "blackApps" setting (identifiers
// joined by ","), by default "com.microsoft.SkypeForBusiness".
class RunningAppsDetection : public QObject
{
    Q_OBJECT
public:
    static RunningAppsDetection *sharedInstance();

    void detectBlackListApps(MacAppServiceOC *receiver);
    QStringList blackAppsBundleIdArray() const { return m_blackApps; }
    void setBlackAppsBundleIdArray(const QStringList &identifiers) { m_blackApps = identifiers; }

public slots:
    // One evaluation of the running applications.
    void runningApplicationsChanged();

private:
    RunningAppsDetection();

    MacAppServiceOC *m_receiver = nullptr;
    QStringList m_blackApps;
    bool m_observing = false;
};
