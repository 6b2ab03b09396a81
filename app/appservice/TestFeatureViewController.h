/*
 * Declares a single, process-wide test window together with the actions behind its buttons. The
 * actions are public, so they can be called without a click, and the accessors expose the labels,
 * buttons and pages for reading. The private create and add helpers are run from the constructor
 * and fill the pointers below, so these are set by the time shared() returns.
 */
#pragma once

#include "system/SystemTypes.h"

#include <QWidget>

class AuthorizationObserver;
class MessageViewController;
class NSFlippedStackView;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;

// The hidden "Test Feature App" window: one column of sections (XPC
// Service, Helper Service, System Setting, UVC, HID, Sub Process) whose
// buttons drive the relays, the extension, the assistant and the
// play-through application directly, and open the message pages. The
// process keeps the one controller; windows come and go.
class TestFeatureViewController : public QWidget
{
    Q_OBJECT
public:
    // The only way to get the controller, as the constructor is private. The first call builds the
    // widgets, so it belongs on the GUI thread with a QApplication in place.
    static TestFeatureViewController *shared();

    // True from the show event until the hide event.
    bool panelIsOpening() const { return m_isOpening; }

    // XPC Service
    void registerServiceButtonClicked();
    void unregisterServiceButtonClicked();
    void updateServiceStatus();
    void sendMessageToXPC();
    void openXPCMessagePage();
    // Helper Service
    void registerAudioServiceButtonClicked();
    void unregisterAudioServiceButtonClicked();
    void updateAudioServiceStatus();
    void sendAudioMessageToXPC();
    // System Setting
    void openSystemSettingsForCamera();
    void openSystemSettingsForMicrophone();
    // Takes state numbers 0 to 3; others blank the label. The text changes on a later turn of the
    // event loop.
    void updateAuthStatus(int camera, int microphone);
    // Shows one snapshot in the three network labels and stores the notable parts as messages.
    void logPathStatus(const NetworkSnapshot &path);
    // Called by the constructor. Each call adds a connection and overwrites the stored one, so
    // stop before starting again.
    void startNetworkMonitoring();
    void stopNetworkMonitoring();
    // UVC, HID
    void openUVCMessagePage();
    void installZirEx();
    void uninstallZirEx();
    void openHIDMessagePage();
    // Sub Process
    void launchRTSPAssistant();
    void suspendRTSPAssistant();
    void loadPlayThrough();
    void unloadPlayThrough();
    void openSubProcessMessagePage();

    // "Video: ..." / "Audio: ..." for the states 0 .. 3, empty otherwise.
    static QString cameraAuthText(int state);
    static QString micAuthText(int state);
    // "Other", "WiFi", "Cellular", "Wired", "Loopback"; "Unknown" otherwise.
    static QString interfaceTypeName(int type);

    // Looks up by object name, which for some buttons differs from the visible title; null if
    // there is none.
    QPushButton *button(const QString &title) const;
    QLabel *serviceStatusText() const { return m_serviceStatusText; }
    QLabel *audioServiceStatusText() const { return m_audioServiceStatusText; }
    QLabel *cameraAuthLabel() const { return m_cameraAuthText; }
    QLabel *micAuthLabel() const { return m_micAuthText; }
    QLabel *networkStatusText() const { return m_networkStatusText; }
    QLabel *networkInterfaceText() const { return m_networkInterfaceText; }
    QLabel *networkGatewaysText() const { return m_networkGatewaysText; }
    MessageViewController *xpcMessageViewController() const { return m_xpcMessageViewController; }
    MessageViewController *uvcMessageViewController() const { return m_uvcMessageViewController; }
    MessageViewController *hidMessageViewController() const { return m_hidMessageViewController; }
    MessageViewController *processMessageViewController() const { return m_processMessageViewController; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TestFeatureViewController();
    void createXPCServiceUI();
    void createAudioHelperUI();
    void createSystemSettingUI();
    void createUVCUI();
    void createHIDUI();
    void createSubProcessUI();
    // Adds a title and an empty button row, and returns the row for addButton.
    QWidget *addSection(const QString &title, QLabel **titleText);
    // The row must already have a layout, as addSection's rows do.
    QPushButton *addButton(QWidget *row, const QString &title, void (TestFeatureViewController::*action)());
    QLabel *addLabel(const QString &text);
    QFrame *addSeparator(const QColor &color);
    // Does nothing for a null or already open page; otherwise the window opens from a queued call.
    void openMessagePage(MessageViewController *page, const QString &title);
    // The way to change labels from callbacks that may come on another thread.
    void onMain(std::function<void()> work);

    QScrollArea *m_mainScrollView = nullptr;
    QWidget *m_mainDocumentView = nullptr;
    NSFlippedStackView *m_vContentView = nullptr;
    QLabel *m_h1TitleText = nullptr, *m_h2TitleText = nullptr, *m_h3TitleText = nullptr, *m_h4TitleText = nullptr,
           *m_h5TitleText = nullptr;
    QWidget *m_hContentView = nullptr, *m_h2ContentView = nullptr, *m_h3ContentView = nullptr,
            *m_h4ContentView = nullptr, *m_h5ContentView = nullptr;
    QFrame *m_h1HorizontalLine = nullptr, *m_h2HorizontalLine = nullptr;
    QLabel *m_serviceStatusText = nullptr, *m_audioServiceStatusText = nullptr;
    QLabel *m_cameraAuthText = nullptr, *m_micAuthText = nullptr, *m_networkStatusText = nullptr,
           *m_networkInterfaceText = nullptr, *m_networkGatewaysText = nullptr;
    MessageViewController *m_xpcMessageViewController = nullptr;
    MessageViewController *m_uvcMessageViewController = nullptr;
    MessageViewController *m_hidMessageViewController = nullptr;
    MessageViewController *m_processMessageViewController = nullptr;
    AuthorizationObserver *m_authObserver = nullptr;
    // Empty until startNetworkMonitoring connects it.
    QMetaObject::Connection m_pathMonitor;
    // Set by stopNetworkMonitoring and read by hideEvent.
    bool m_monitorStopped = false;
    bool m_isOpening = false;
};
