/*
 * Shows a panel that leads the user through two approvals, first the background service and then
 * the camera extension. Two status checks set the flags m_isXpcEnabled and m_isExtEnabled and log
 * a message each; updateButtonsDisplay then derives the buttons from those flags, so it has to run
 * after them. This sequence runs in the constructor, at each showing and on each tick of a
 * one-second timer that runs only while the panel is shown. The setting buttons merely open the
 * system's settings, and the result is picked up by a later check.
 */
#include "CheckAuthViewController.h"

#include "CameraExtensionDelegate.h"
#include "LogCategories.h"
#include "MacAppServiceOC.h"
#include "NSFlippedStackView.h"
#include "TestStorageBridge.h"
#include "TestUiCreator.h"
#include "XPCClientManager.h"
#include "system/ProcessServices.h"
#include "system/ServiceRegistry.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kStatusMessageType = 4;
constexpr int kRowHeight = 40;

// Builds a row with a bold title on the left and the button on the right. The returned widget
// holds everything; base receives the inner widget around the button and is written without a
// test, so it must not be null. The layouts take the button over as a child.
QWidget *row(const QString &title, QWidget **base, QPushButton *button)
{
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    layout->setSpacing(10);
    layout->setContentsMargins(0, 0, 10, 0);
    QLabel *label = TestUiCreator::createContentLabelWithTitle(title);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // The stretch of 1 gives the label the spare width and so pushes the button to the right edge.
    layout->addWidget(label, 1);
    *base = new QWidget;
    auto *baseLayout = new QHBoxLayout(*base);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    button->setMinimumWidth(100);
    baseLayout->addWidget(button, 0, Qt::AlignVCenter);
    layout->addWidget(*base);
    content->setFixedHeight(kRowHeight);
    return content;
}
} // namespace

QString CheckAuthViewController::localized(const char *key)
{
    const QByteArray k(key);
    if (k == "NameInformation")
        return tr("Orbicon needs two approvals for its virtual camera: the camera relay service and the camera "
                  "extension. Approve each one below.");
    if (k == "NameButtonSetting")
        return tr("Setting");
    if (k == "NameButtonSetComplete")
        return tr("Completed");
    if (k == "NameComplete")
        return tr("Done");
    // An unknown key comes back as its own text, so a misspelt one shows up on the panel instead
    // of leaving it blank.
    return QString::fromLatin1(key);
}

CheckAuthViewController *CheckAuthViewController::shared()
{
    static CheckAuthViewController *panel = new CheckAuthViewController;
    return panel;
}

CheckAuthViewController::CheckAuthViewController()
    : QWidget(nullptr)
{
    resize(470, 230);
    // Must come before the first updateButtonsDisplay below, which uses the buttons created here.
    generateMainScrollViewUI();
    // A check every second while the panel is on screen only (showEvent).
    m_checkAuthTimer = new QTimer(this);
    m_checkAuthTimer->setInterval(1000);
    connect(m_checkAuthTimer, &QTimer::timeout, this, [this] {
        startListeningXPCServiceStatus();
        startListeningExtensionStatus();
        updateButtonsDisplay();
    });
    startListeningXPCServiceStatus();
    startListeningExtensionStatus();
    updateButtonsDisplay();
}

void CheckAuthViewController::generateMainScrollViewUI()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    m_mainScrollView = TestUiCreator::createScrollViewHasVertical(true, false);
    m_mainScrollView->setFrameShape(QFrame::NoFrame);
    root->addWidget(m_mainScrollView);
    m_vContentView = TestUiCreator::createFlippedStackWithOrientation(Qt::Vertical, 5, Qt::AlignLeft);
    // The document view and the content view are one and the same widget.
    m_mainDocumentView = m_vContentView;
    m_mainScrollView->setWidget(m_vContentView);

    m_imageBaseView = new QWidget;
    auto *imageLayout = new QHBoxLayout(m_imageBaseView);
    imageLayout->setContentsMargins(10, 10, 10, 10);
    imageLayout->setSpacing(20);
    m_appImageView = new QLabel;
    m_appImageView->setFixedSize(100, 100);
    m_appImageView->setPixmap(QApplication::windowIcon().pixmap(100, 100));
    imageLayout->addWidget(m_appImageView);
    auto *textColumn = new QVBoxLayout;
    m_informationText = TestUiCreator::createContentLabelWithTitle(localized("NameInformation"));
    m_informationText->setAlignment(Qt::AlignCenter);
    // Margins of 10 on both sides, the 100 image, the spacing of 20 and this 308 add up to 448,
    // which fits in the 450 that the outer margins leave of the initial width of 470.
    m_informationText->setFixedWidth(308);
    textColumn->addWidget(m_informationText);
    m_doneBaseView = new QWidget;
    auto *doneLayout = new QHBoxLayout(m_doneBaseView);
    doneLayout->setContentsMargins(0, 0, 0, 0);
    m_doneButton = new QPushButton(localized("NameComplete"));
    m_doneButton->setMinimumSize(50, 20);
    // Hidden until updateButtonsDisplay finds both approvals given.
    m_doneButton->hide();
    connect(m_doneButton, &QPushButton::clicked, this, &CheckAuthViewController::closeMessage);
    doneLayout->addWidget(m_doneButton, 0, Qt::AlignCenter);
    textColumn->addWidget(m_doneBaseView);
    imageLayout->addLayout(textColumn);
    m_vContentView->addArrangedSubview(m_imageBaseView);

    m_xpcServiceAuthButton = new QPushButton(localized("NameButtonSetting"));
    connect(m_xpcServiceAuthButton, &QPushButton::clicked, this, &CheckAuthViewController::openLoginItem);
    m_xpcContentView = row(QStringLiteral("XPC Service Authorization"), &m_xpcBaseView, m_xpcServiceAuthButton);
    m_vContentView->addArrangedSubview(m_xpcContentView);

    m_vContentView->addArrangedSubview(TestUiCreator::createBoxWithColor(Qt::white));

    m_extensionAuthButton = new QPushButton(localized("NameButtonSetting"));
    connect(m_extensionAuthButton, &QPushButton::clicked, this, &CheckAuthViewController::openSystemPrivacyAuth);
    m_extAuthContentView = row(QStringLiteral("Camera Extension Authorization"), &m_extBaseView, m_extensionAuthButton);
    m_vContentView->addArrangedSubview(m_extAuthContentView);
}

void CheckAuthViewController::startListeningXPCServiceStatus()
{
    // Below macOS 13 the check ends here: the flag keeps its value and no message is added.
    if (!MacAppServiceOC::shared()->isOSVersionAtLeast(13, 0, 0))
        return;
    const ServiceStatus status = ServiceRegistry::shared()->status(XPCClientManager::serviceDaemon());
    QString text;
    if (status == ServiceStatus::Enabled) {
        m_isXpcEnabled = true;
        text = QStringLiteral("SMAppServiceStatusEnabled");
    } else {
        // Any status other than Enabled counts as not approved. The texts differ only for the
        // message: a pending approval is named, and the rest show their number.
        m_isXpcEnabled = false;
        text = status == ServiceStatus::RequiresApproval ? QStringLiteral("SMAppServiceStatusRequiresApproval")
                                                          : QStringLiteral("default:  %1").arg(long(status));
    }
    TestStorageBridge::instance().addMessage(kStatusMessageType, QStringLiteral("XPC listener"), text);
}

void CheckAuthViewController::startListeningExtensionStatus()
{
    // This is what the delegate remembers of its own requests. It stays 0 until an answer arrives,
    // giving "Not activated: 0"; a request waiting for the user gives "Not activated: 1" and a
    // failed one "Not activated: 3".
    const int state = CameraExtensionDelegate::sharedInstance()->getCameraExtensionState();
    m_isExtEnabled = state == CameraExtensionDelegate::Activated;
    const QString text = m_isExtEnabled ? QStringLiteral("CameraExtensionStateActivated")
                                        : QStringLiteral("Not activated: %1").arg(state);
    TestStorageBridge::instance().addMessage(kStatusMessageType, QStringLiteral("Extension listener"), text);
}

void CheckAuthViewController::updateButtonsDisplay()
{
    const auto show = [](QPushButton *button, bool approved) {
        button->setIcon(TestUiCreator::statusImage(approved));
        button->setText(localized(approved ? "NameButtonSetComplete" : "NameButtonSetting"));
    };
    show(m_xpcServiceAuthButton, m_isXpcEnabled);
    show(m_extensionAuthButton, m_isExtEnabled);
    // The approvals go in order. With neither given only the service button works; once the
    // service is enabled that button locks and the extension button opens; with both given the two
    // are locked and the done button appears.
    m_xpcServiceAuthButton->setEnabled(!m_isXpcEnabled);
    m_extensionAuthButton->setEnabled(m_isXpcEnabled && !m_isExtEnabled);
    m_doneButton->setVisible(m_isXpcEnabled && m_isExtEnabled);
    qCDebug(lcShell, "%s", "-[CheckAuthViewController updateButtonsDisplay]_block_invoke");
}

void CheckAuthViewController::updateText()
{
    m_extensionAuthButton->setText(localized("NameButtonSetting"));
    m_xpcServiceAuthButton->setText(localized("NameButtonSetComplete"));
    m_informationText->setText(localized("NameInformation"));
    m_doneButton->setText(localized("NameComplete"));
}

void CheckAuthViewController::openLoginItem()
{
    // Uses the same version limit as the status check, since the Login Items pane opened here
    // belongs to macOS 13 and later.
    if (!MacAppServiceOC::shared()->isOSVersionAtLeast(13, 0, 0))
        return;
    ProcessServices::shared()->openSystemSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension"));
}

void CheckAuthViewController::openSystemPrivacyAuth()
{
    const bool opened = ProcessServices::shared()->openSystemSettings(
        QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy"));
    qCDebug(lcShell, opened ? "Successfully opened Privacy Settings" : "Failed to open Privacy Settings");
}

void CheckAuthViewController::closeMessage()
{
    // window() returns the panel itself when it is a top-level widget, and it is then only hidden.
    // Placed inside another window, it closes that whole window instead. The panel object is kept
    // for the next opening when it is just hidden.
    if (QWidget *w = window(); w && w != this)
        w->close();
    else
        hide();
}

void CheckAuthViewController::showEvent(QShowEvent *event)
{
    m_isOpening = true;
    // Each opening shows the state of now, not that of the last one.
    startListeningXPCServiceStatus();
    startListeningExtensionStatus();
    updateButtonsDisplay();
    // The first tick comes a second later, which is why the checks above run directly.
    m_checkAuthTimer->start();
    QWidget::showEvent(event);
}

void CheckAuthViewController::hideEvent(QHideEvent *event)
{
    m_isOpening = false;
    // Without this the hidden panel would go on checking and adding two status messages every
    // second.
    m_checkAuthTimer->stop();
    QWidget::hideEvent(event);
}
