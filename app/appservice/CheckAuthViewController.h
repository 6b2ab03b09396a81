#pragma once

#include <QWidget>

class NSFlippedStackView;
class QLabel;
class QPushButton;
class QScrollArea;
class QTimer;

// The approval panel: one row for the relay daemon and one for the camera
// extension, each with a status light and a button towards the system's
// settings, and Done once both are approved. While shown it checks both
// every second; the process keeps the one panel, windows come and go.
class CheckAuthViewController : public QWidget
{
    Q_OBJECT
public:
    static CheckAuthViewController *shared();

    bool panelIsOpening() const { return m_isOpening; }
    // The relay daemon's approval alone decides.
    bool isAuthAllApproved() const { return m_isXpcEnabled; }
    bool isXpcEnabled() const { return m_isXpcEnabled; }
    bool isExtEnabled() const { return m_isExtEnabled; }

    void startListeningXPCServiceStatus();
    void startListeningExtensionStatus();
    void updateButtonsDisplay();
    void updateText();

    void openLoginItem();
    void openSystemPrivacyAuth();
    void closeMessage();

    QPushButton *xpcServiceAuthButton() const { return m_xpcServiceAuthButton; }
    QPushButton *extensionAuthButton() const { return m_extensionAuthButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    QLabel *informationText() const { return m_informationText; }
    QTimer *checkAuthTimer() const { return m_checkAuthTimer; }

    // The texts behind the panel's localisable keys.
    static QString localized(const char *key);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    CheckAuthViewController();
    void generateMainScrollViewUI();

    QScrollArea *m_mainScrollView = nullptr;
    QWidget *m_mainDocumentView = nullptr;
    NSFlippedStackView *m_vContentView = nullptr;
    QWidget *m_imageBaseView = nullptr;
    QLabel *m_appImageView = nullptr;
    QLabel *m_informationText = nullptr;
    QWidget *m_xpcContentView = nullptr;
    QPushButton *m_xpcServiceAuthButton = nullptr;
    QWidget *m_xpcBaseView = nullptr;
    QWidget *m_extAuthContentView = nullptr;
    QPushButton *m_extensionAuthButton = nullptr;
    QWidget *m_extBaseView = nullptr;
    QWidget *m_doneBaseView = nullptr;
    QPushButton *m_doneButton = nullptr;

    bool m_isOpening = false;
    QTimer *m_checkAuthTimer = nullptr;
    bool m_isXpcEnabled = false;
    bool m_isExtEnabled = false;
};
