#pragma once

#include "system/HelperInstaller.h"
#include "system/sim/SimSystemServices.h"

#include <QList>

#include <mutex>

// Scripted authority and installer: answers what the test set and records
// every call as one line ("authorize <rights> flags <n>", "externalForm",
// "bless <plist> <program>"). Granted tokens count up, so they differ.
class SimHelperInstaller : public HelperInstaller
{
public:
    int createAuthorization(const QStringList &rights, quint32 flags, AuthorizationRef *out) override;
    int externalForm(const AuthorizationRef &authorization, QByteArray *out) override;
    bool bless(const ServiceDaemon &daemon, const AuthorizationRef &authorization, int *errorCode,
               QString *error) override;

    // Script: the authority's answer (kSuccess grants), and the outcome of
    // the next blesses, one per call (the last one stays; 0: success).
    void setAuthorizationStatus(int status);
    void scriptBless(const QList<int> &errorCodes);

    CallLog log;

private:
    std::mutex m_mutex;
    int m_status = kSuccess;
    QList<int> m_bless;
    quint32 m_granted = 0;
};
