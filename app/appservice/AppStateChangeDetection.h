#pragma once

#include <QObject>

class MacAppServiceOC;

// Reports system sleep (false) and wake (true) to the services object.
class AppStateChangeDetection : public QObject
{
    Q_OBJECT
public:
    static AppStateChangeDetection *sharedInstance();

    void detectAppStateChange(MacAppServiceOC *receiver);

public slots:
    void receiveSleepNote();
    void receiveWakeNote();

private:
    AppStateChangeDetection() = default;

    MacAppServiceOC *m_receiver = nullptr;
    bool m_observing = false;
};
