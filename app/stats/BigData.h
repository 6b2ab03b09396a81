#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

class ComputerInfo;
class GoogleAnalytic;
struct AnalyticsEndpoints;

// Collects the application's usage events: each accepted command becomes
// one page view or one event, posted only while the user allows it. One
// per process, made and living on the GUI thread; senders on other threads
// reach receiveCommand through queued connections.
class BigData : public QObject
{
    Q_OBJECT
public:
    enum PAGE {
        Program_start = 0x10000001,
        Page_PTZContrl = 0x10000002,
        Page_Setting = 0x10000003,
        Page_System = 0x10000004,
        Page_Audio = 0x10000005,
    };
    enum EVENT {
        Program_exit = 0x11000001,
        Program_UserProcessEvent = 0x11000002,
    };
    enum STARTMODE {
        DesktopOnly = 0x12000001,
        Desktop1Camera = 0x12000002,
        Desktop2Camera = 0x12000003,
        PIPMode = 0x12000004,
    };
    enum MouseModeCaptureName {
        FullScreen = 0x13000001,
        WindowsScreen = 0x13000002,
        AreaScreen = 0x13000003,
    };
    enum AnnotationObject {
        Select = 0x14000001,
        FreeHand = 0x14000002,
        Highlighter = 0x14000003,
        Line = 0x14000004,
        Shape = 0x14000005,
        Text = 0x14000006,
    };
    enum moveCamera {
        Zoom = 0x15000001,
        Pan_Tilt = 0x15000002,
    };
    enum moveCameraBehavior {
        In = 0x16000001,
        Out = 0x16000002,
        positiveX = 0x16000003,
        negativeX = 0x16000004,
        positiveY = 0x16000005,
        negativeY = 0x16000006,
    };

    // Becomes the process's collector until it is destroyed. Addresses and
    // ids from the settings, or the ones given (tests).
    explicit BigData(QObject *parent = nullptr);
    BigData(const AnalyticsEndpoints &endpoints, QObject *parent = nullptr);
    ~BigData() override;

    // The process's collector, made on the calling (GUI) thread on first call.
    static BigData *instance();
    // The process's collector, or null when none was made.
    static BigData *existing();

    // Stores the choice in bigdataApp.ini and keeps it; 0 stops collection.
    void setCollectEnable(int enable);
    int collectEnable() const { return m_enable.load(); }

    // "userID" of the "UserInfo" settings, made and stored on first use.
    static QString loadUserId();

    GoogleAnalytic *analytic() const { return m_analytic; }
    ComputerInfo *computerInfo() const { return m_computerInfo; }

public slots:
    void receiveCommand(int command, QVariant data1 = QVariant(), QVariant data2 = QVariant(),
                        QVariant data3 = QVariant(), QVariant data4 = QVariant(), QVariant data5 = QVariant(),
                        QVariant data6 = QVariant(), QVariant data7 = QVariant());

private:
    static int readStoredEnable();
    static QString readVersionText();
    QString startupPage() const;
    void postPage(int command, const QVariant &data1);
    void postUserEvent(const QVariant &data1, const QVariant &data2, const QVariant &data3, const QVariant &data4,
                       const QVariant &data5, const QVariant &data6);

    ComputerInfo *m_computerInfo = nullptr;
    GoogleAnalytic *m_analytic = nullptr;
    QString m_versionText;
    std::atomic<int> m_enable {0};
};
