/*
 * Builds a window of test controls and wires each button straight to the service it exercises. The
 * constructor creates the sections first, then asks for the authorization state and starts network
 * monitoring, because both report into labels the sections create. Those reports pass through
 * onMain, which queues the label changes on this object's thread. The message pages are made
 * together with their sections but appear only when openMessagePage puts them in a host window.
 * Hiding the window ends the network monitoring.
 */
#include "TestFeatureViewController.h"

#include "AuthorizationObserver.h"
#include "CameraExtensionDelegate.h"
#include "HostWindow.h"
#include "LogCategories.h"
#include "MacAppServiceOC.h"
#include "MessageViewController.h"
#include "NSFlippedStackView.h"
#include "TestStorageBridge.h"
#include "TestUiCreator.h"
#include "XPCClientManager.h"
#include "XPCWrapper.h"
#include "system/NetworkState.h"
#include "system/ProcessServices.h"

#include <QBoxLayout>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
// The same number the UVC page is built with in createUVCUI.
constexpr int kNetworkMessageType = 4;
const QString kNetworkSender = QStringLiteral("SystemSetting");
// Separator colours: blue closes the first three sections, dark grey the UVC section and red the
// last two.
const QColor kBlue(0x30, 0x60, 0xd0);
const QColor kDarkGrey(0x50, 0x50, 0x50);
const QColor kRed(0xd0, 0x30, 0x30);
} // namespace

TestFeatureViewController *TestFeatureViewController::shared()
{
    // Created on first use and never deleted, so the state of the window and its pages lasts until
    // the process ends.
    static TestFeatureViewController *controller = new TestFeatureViewController;
    return controller;
}

TestFeatureViewController::TestFeatureViewController()
    : QWidget(nullptr)
{
    // loadView
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    m_mainScrollView = TestUiCreator::createScrollViewHasVertical(true, false);
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    root->addWidget(m_mainScrollView);
    m_vContentView = TestUiCreator::createFlippedStackWithOrientation(Qt::Vertical, 10, Qt::AlignLeft);
    m_mainScrollView->setWidget(m_vContentView);
    // The call order is the order on screen, as each helper appends to the end of m_vContentView.
    createXPCServiceUI();
    createAudioHelperUI();
    createSystemSettingUI();
    createUVCUI();
    createHIDUI();
    createSubProcessUI();

    // viewDidLoad: the window's own observer, asked once.
    m_authObserver = new AuthorizationObserver(this);
    // The handler is set before the status is asked for, so the first answer is not lost. The
    // observer is a child of this widget and is destroyed with it, which keeps the captured
    // pointer valid.
    m_authObserver->setAuthorizationChangedHandler([this](int camera, int microphone) { updateAuthStatus(camera, microphone); });
    m_authObserver->updateAuthorizationStatus();
    startNetworkMonitoring();
}

// ----------------------------------------------------------- building

QWidget *TestFeatureViewController::addSection(const QString &title, QLabel **titleText)
{
    QLabel *label = TestUiCreator::createLabelWithTitle(title);
    // Callers that do not keep the title label pass null, as the System Setting section does.
    if (titleText)
        *titleText = label;
    m_vContentView->addArrangedSubview(label);
    QWidget *row = TestUiCreator::createStackWithOrientation(Qt::Horizontal, 10, Qt::AlignVCenter | Qt::AlignLeft);
    m_vContentView->addArrangedSubview(row);
    return row;
}

QPushButton *TestFeatureViewController::addButton(QWidget *row, const QString &title,
                                                  void (TestFeatureViewController::*action)())
{
    // The member pointer is captured by value and called on this controller, so one helper serves
    // all the buttons.
    QPushButton *b = TestUiCreator::createButtonWithTitle(title, [this, action] { (this->*action)(); });
    // The title doubles as the object name by which button() finds it. Where two sections share a
    // title, the caller renames the later button.
    b->setObjectName(title);
    row->layout()->addWidget(b);
    return b;
}

QLabel *TestFeatureViewController::addLabel(const QString &text)
{
    QLabel *label = TestUiCreator::createContentLabelWithTitle(text);
    m_vContentView->addArrangedSubview(label);
    return label;
}

QFrame *TestFeatureViewController::addSeparator(const QColor &color)
{
    QFrame *box = TestUiCreator::createBoxWithColor(color);
    // Gives the line a width of its own, since the column aligns its children left instead of
    // stretching them.
    box->setMinimumWidth(460);
    m_vContentView->addArrangedSubview(box);
    return box;
}

void TestFeatureViewController::createXPCServiceUI()
{
    m_hContentView = addSection(QStringLiteral("XPC Service"), &m_h1TitleText);
    addButton(m_hContentView, QStringLiteral("Register"), &TestFeatureViewController::registerServiceButtonClicked);
    addButton(m_hContentView, QStringLiteral("Unregister"), &TestFeatureViewController::unregisterServiceButtonClicked);
    addButton(m_hContentView, QStringLiteral("Status"), &TestFeatureViewController::updateServiceStatus);
    addButton(m_hContentView, QStringLiteral("Send Message"), &TestFeatureViewController::sendMessageToXPC);
    addButton(m_hContentView, QStringLiteral("Open Message"), &TestFeatureViewController::openXPCMessagePage);
    m_serviceStatusText = addLabel(XPCClientManager::sharedInstance()->getServiceCurrentStatusMessage());
    m_h1HorizontalLine = addSeparator(kBlue);
    // The page is made now and not on the first click, so it listens to the store from the start
    // and has its messages ready when opened. It has no parent yet; HostWindow receives it on
    // opening.
    m_xpcMessageViewController = new MessageViewController(0);
}

void TestFeatureViewController::createAudioHelperUI()
{
    m_h2ContentView = addSection(QStringLiteral("Helper Service"), &m_h2TitleText);
    // Object names keep the two sections' equal titles apart.
    addButton(m_h2ContentView, QStringLiteral("Register"), &TestFeatureViewController::registerAudioServiceButtonClicked)
        ->setObjectName(QStringLiteral("Helper Register"));
    addButton(m_h2ContentView, QStringLiteral("Unregister"), &TestFeatureViewController::unregisterAudioServiceButtonClicked)
        ->setObjectName(QStringLiteral("Helper Unregister"));
    addButton(m_h2ContentView, QStringLiteral("Status"), &TestFeatureViewController::updateAudioServiceStatus)
        ->setObjectName(QStringLiteral("Helper Status"));
    addButton(m_h2ContentView, QStringLiteral("Send Message"), &TestFeatureViewController::sendAudioMessageToXPC)
        ->setObjectName(QStringLiteral("Helper Send Message"));
    // The label starts with the status at build time; afterwards it changes only through
    // updateAudioServiceStatus.
    m_audioServiceStatusText = addLabel(XPCWrapper::sharedInstance()->getServiceCurrentStatusMessage());
    m_h2HorizontalLine = addSeparator(kBlue);
}

void TestFeatureViewController::createSystemSettingUI()
{
    QWidget *row = addSection(QStringLiteral("System Setting"), nullptr);
    addButton(row, QStringLiteral("Open System Settings(Zir)"), &TestFeatureViewController::openSystemSettingsForCamera);
    addButton(row, QStringLiteral("Open System Settings(Mic)"), &TestFeatureViewController::openSystemSettingsForMicrophone);
    m_cameraAuthText = addLabel(QStringLiteral("zir auth"));
    // This text and the ones around it are placeholders until the first authorization and network
    // reports arrive.
    m_micAuthText = addLabel(QStringLiteral("mic auth"));
    m_networkStatusText = addLabel(QStringLiteral("Network Status:"));
    m_networkInterfaceText = addLabel(QStringLiteral("Network interface"));
    m_networkGatewaysText = addLabel(QStringLiteral("Network Gateways"));
    addSeparator(kBlue);
}

void TestFeatureViewController::createUVCUI()
{
    m_h3ContentView = addSection(QStringLiteral("UVC"), &m_h3TitleText);
    addButton(m_h3ContentView, QStringLiteral("Messages"), &TestFeatureViewController::openUVCMessagePage);
    addButton(m_h3ContentView, QStringLiteral("Install ZirEx"), &TestFeatureViewController::installZirEx);
    addButton(m_h3ContentView, QStringLiteral("Uninstall ZirEx"), &TestFeatureViewController::uninstallZirEx);
    addSeparator(kDarkGrey);
    m_uvcMessageViewController = new MessageViewController(4);
}

void TestFeatureViewController::createHIDUI()
{
    m_h4ContentView = addSection(QStringLiteral("HID"), &m_h4TitleText);
    addButton(m_h4ContentView, QStringLiteral("Message"), &TestFeatureViewController::openHIDMessagePage)
        ->setObjectName(QStringLiteral("HID Message"));
    addSeparator(kRed);
    m_hidMessageViewController = new MessageViewController(3);
}

void TestFeatureViewController::createSubProcessUI()
{
    m_h5ContentView = addSection(QStringLiteral("Sub Process"), &m_h5TitleText);
    addButton(m_h5ContentView, QStringLiteral("Launch Rtsp"), &TestFeatureViewController::launchRTSPAssistant);
    addButton(m_h5ContentView, QStringLiteral("Suspend Rtsp"), &TestFeatureViewController::suspendRTSPAssistant);
    addButton(m_h5ContentView, QStringLiteral("Load PlayThrough"), &TestFeatureViewController::loadPlayThrough);
    addButton(m_h5ContentView, QStringLiteral("Unload PlayThrough"), &TestFeatureViewController::unloadPlayThrough);
    addButton(m_h5ContentView, QStringLiteral("Message"), &TestFeatureViewController::openSubProcessMessagePage)
        ->setObjectName(QStringLiteral("SubProcess Message"));
    addSeparator(kRed);
    m_processMessageViewController = new MessageViewController(5);
}

QPushButton *TestFeatureViewController::button(const QString &title) const
{
    // Searches all descendants by object name and returns null if none matches. "Register" finds
    // the XPC Service button, "Helper Register" the one in the next section. A new button
    // therefore needs a name of its own.
    return findChild<QPushButton *>(title);
}

void TestFeatureViewController::onMain(std::function<void()> work)
{
    // Queued even when the caller is already on the GUI thread, so the work runs on a later turn
    // of the event loop and calls keep their order. With this object as context, work still
    // pending when it is destroyed is dropped.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// ----------------------------------------------------------- XPC Service

void TestFeatureViewController::registerServiceButtonClicked()
{
    qCDebug(lcShell, "%s", "-[TestFeatureViewController(XPCService) registerServiceButtonClicked:]");
    XPCClientManager::sharedInstance()->registerSMAppService();
    // Reads the status back right after the request, so the label shows what the manager reports
    // at that moment. The Status button repeats the reading later.
    updateServiceStatus();
}

void TestFeatureViewController::unregisterServiceButtonClicked()
{
    qCDebug(lcShell, "%s", "-[TestFeatureViewController(XPCService) unregisterServiceButtonClicked:]");
    XPCClientManager::sharedInstance()->unregisterSMAppService();
    updateServiceStatus();
}

void TestFeatureViewController::updateServiceStatus()
{
    // Sets the label directly, not through onMain, so this must be called on the GUI thread, as
    // the button clicks do.
    m_serviceStatusText->setText(XPCClientManager::sharedInstance()->getServiceCurrentStatusMessage());
}

void TestFeatureViewController::sendMessageToXPC()
{
    XPCClientManager::sharedInstance()->broadcastMessage(QStringLiteral("Hello xpc !"));
}

void TestFeatureViewController::openXPCMessagePage()
{
    openMessagePage(m_xpcMessageViewController, QStringLiteral("XPC Message"));
}

// -------------------------------------------------------- Helper Service

void TestFeatureViewController::registerAudioServiceButtonClicked()
{
    qCDebug(lcShell, "%s", "-[TestFeatureViewController(AudioHelper) registerAudioServiceButtonClicked:]");
    XPCWrapper::sharedInstance()->registerSMAppService();
    updateAudioServiceStatus();
}

void TestFeatureViewController::unregisterAudioServiceButtonClicked()
{
    qCDebug(lcShell, "%s", "-[TestFeatureViewController(AudioHelper) unregisterAudioServiceButtonClicked:]");
    XPCWrapper::sharedInstance()->unregisterSMAppService();
    updateAudioServiceStatus();
}

void TestFeatureViewController::updateAudioServiceStatus()
{
    m_audioServiceStatusText->setText(XPCWrapper::sharedInstance()->getServiceCurrentStatusMessage());
}

void TestFeatureViewController::sendAudioMessageToXPC()
{
    XPCWrapper::sharedInstance()->notifyMessage(QStringLiteral("Hello helper !"));
}

// -------------------------------------------------------- System Setting

void TestFeatureViewController::openSystemSettingsForCamera()
{
    ProcessServices::shared()->openSystemSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Camera"));
}

void TestFeatureViewController::openSystemSettingsForMicrophone()
{
    ProcessServices::shared()->openSystemSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone"));
}

QString TestFeatureViewController::cameraAuthText(int state)
{
    // Indexed by the state number, so the order of the names matters: 0 is NotDetermined and 3 is
    // Authorized.
    static const char *const kNames[] = {"NotDetermined", "Restricted", "Denied", "Authorized"};
    // The table has four entries; the test keeps other numbers from reading past it.
    if (state < 0 || state > 3)
        return QString();
    return QStringLiteral("Video: AVAuthorizationStatus") + QLatin1String(kNames[state]);
}

QString TestFeatureViewController::micAuthText(int state)
{
    const QString video = cameraAuthText(state);
    // mid(5) cuts off the five letters of "Video", so state 2 turns "Video:
    // AVAuthorizationStatusDenied" into "Audio: AVAuthorizationStatusDenied". An empty text, from
    // a state out of range, is passed on as it is. A change to the "Video" prefix must be matched
    // here.
    return video.isEmpty() ? video : QStringLiteral("Audio") + video.mid(5);
}

QString TestFeatureViewController::interfaceTypeName(int type)
{
    static const char *const kNames[] = {"Other", "WiFi", "Cellular", "Wired", "Loopback"};
    // Must be kept in step with the five names above: 1 gives "WiFi", 5 gives "Unknown".
    if (type < 0 || type > 4)
        return QStringLiteral("Unknown");
    return QLatin1String(kNames[type]);
}

void TestFeatureViewController::updateAuthStatus(int camera, int microphone)
{
    // The states are captured by value, as the labels are written after this call has returned.
    onMain([this, camera, microphone] {
        m_cameraAuthText->setText(cameraAuthText(camera));
        m_micAuthText->setText(micAuthText(microphone));
    });
}

void TestFeatureViewController::logPathStatus(const NetworkSnapshot &path)
{
    TestStorageBridge &store = TestStorageBridge::instance();
    QString status = QStringLiteral("Network status: satisfied");
    // Only a failed path is stored as a message; a satisfied one just updates the label.
    if (!path.satisfied) {
        status = QStringLiteral("Network status: failed");
        store.addMessage(kNetworkMessageType, kNetworkSender, status);
    }
    onMain([this, status] { m_networkStatusText->setText(status); });
    for (const NetworkInterfaceInfo &info : path.interfaces) {
        const QString typeName = interfaceTypeName(int(info.type));
        const QString text = QStringLiteral("\tinterface: %1").arg(typeName);
        // Wired interfaces are shown but not stored. For WiFi followed by Wired, the store gets
        // only "\tinterface: WiFi".
        if (!typeName.contains(QLatin1String("Wired")))
            store.addMessage(kNetworkMessageType, kNetworkSender, text);
        // All interfaces write to the one label and the queued calls run in order, so the last one
        // stays visible. With no interfaces the label keeps its former text.
        onMain([this, text] { m_networkInterfaceText->setText(text); });
    }
    for (const QString &gateway : path.gateways) {
        const QString text = QStringLiteral("\tgateway: %1").arg(gateway);
        // Gateways go to the label only, never to the store, and here too the last one remains.
        onMain([this, text] { m_networkGatewaysText->setText(text); });
    }
}

void TestFeatureViewController::startNetworkMonitoring()
{
    NetworkState *state = NetworkState::shared();
    state->start();
    // The connection is kept so that stopNetworkMonitoring can cut just this one. The slot takes a
    // fresh snapshot, as it uses no argument from the signal.
    m_pathMonitor = connect(state, &NetworkState::changed, this, [this] { logPathStatus(NetworkState::shared()->snapshot()); });
    // A started monitor reports the current path at once.
    logPathStatus(state->snapshot());
}

void TestFeatureViewController::stopNetworkMonitoring()
{
    // Ends only this window's updates; the shared NetworkState is not told to stop, so its other
    // listeners go on.
    disconnect(m_pathMonitor);
    m_monitorStopped = true;
}

// ------------------------------------------------------------- UVC, HID

void TestFeatureViewController::openUVCMessagePage()
{
    openMessagePage(m_uvcMessageViewController, QStringLiteral("UVC Message"));
}

void TestFeatureViewController::installZirEx()
{
    CameraExtensionDelegate::sharedInstance()->activateCameraExtension();
}

void TestFeatureViewController::uninstallZirEx()
{
    CameraExtensionDelegate::sharedInstance()->deactivateCameraExtension();
}

void TestFeatureViewController::openHIDMessagePage()
{
    openMessagePage(m_hidMessageViewController, QStringLiteral("HID Message"));
}

// ----------------------------------------------------------- Sub Process

void TestFeatureViewController::launchRTSPAssistant()
{
    AuthorizationObserver::loadRTSPAssistant();
}

void TestFeatureViewController::suspendRTSPAssistant()
{
    AuthorizationObserver::unloadRTSPAssistant();
}

void TestFeatureViewController::loadPlayThrough()
{
    // Without the shell nothing is started and nothing is logged.
    if (!QFileInfo::exists(QStringLiteral("/bin/bash")))
        return;
    // A result of zero or less counts as a failed start, which is logged with the path and not
    // shown in the window.
    if (MacAppServiceOC::shared()->startPlayThroughProcess() <= 0)
        qCDebug(lcShell, "%s - %s", "-[TestFeatureViewController(SubProcess) loadPlayThrough:]",
                qPrintable(QStringLiteral("cannot start ") + MacAppServiceOC::playThroughPath()));
}

void TestFeatureViewController::unloadPlayThrough()
{
    // The play-through this application started, by either road.
    MacAppServiceOC::shared()->stopAudioPlayThroughApp();
}

void TestFeatureViewController::openSubProcessMessagePage()
{
    openMessagePage(m_processMessageViewController, QStringLiteral("SubProcess Message"));
}

// ------------------------------------------------------------ pages

void TestFeatureViewController::openMessagePage(MessageViewController *page, const QString &title)
{
    // An open page is left as it is, neither moved nor opened a second time.
    if (page && page->panelIsOpening())
        return;
    // The width is read at the time of the click and sets the x value of the point handed to the
    // host window, with y at 0.
    const int w = width();
    onMain([page, title, w] {
        // Tested again because two quick clicks can both pass the first test before the queued
        // work shows the page; the second then stops here.
        if (!page || page->panelIsOpening())
            return;
        HostWindow::open(page, title, QSize(600, 900), QSize(300, 400), HostWindow::Normal, QPoint(w, 0));
    });
}

void TestFeatureViewController::showEvent(QShowEvent *event)
{
    // Set before the base handler runs, so panelIsOpening is already true there.
    m_isOpening = true;
    QWidget::showEvent(event);
}

void TestFeatureViewController::hideEvent(QHideEvent *event)
{
    m_isOpening = false;
    // The flag keeps a repeated hide from stopping the monitoring twice.
    if (!m_monitorStopped)
        stopNetworkMonitoring();
    QWidget::hideEvent(event);
}
