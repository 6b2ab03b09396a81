/*
 * Declares the pad's six push buttons and a pressed/released slot pair for each of them, with
 * press() and release() taking the Motion and the button concerned. Motion is only
 * forward-declared, so it and its six constants are completed outside the header. Each pad owns
 * one IfCamera through a unique_ptr. The on_<object>_<signal> slot names follow the pattern that
 * QMetaObject::connectSlotsByName matches, so a button's object name and its slots have to be
 * renamed together.
 */
#pragma once

#include <QWidget>

#include <memory>

class IfCamera;
class QLabel;
class QPushButton;

// The floating PTZ pad over the full-screen preview: while a button is held
// the default camera (255) moves, releasing it stops the movement.
// GUI thread.
class UiFloatingPtzForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiFloatingPtzForm(QWidget *parent);
    // Has to be defined where IfCamera is a complete type, because the unique_ptr deletes the
    // camera from there; an inline default here would not compile.
    ~UiFloatingPtzForm() override;

    // The default camera object, which follows the device shown in the combo.
    static constexpr int kCameraIndex = 255;

    QLabel *bgImgLabel = nullptr;
    QLabel *controlLabel = nullptr;
    QPushButton *controlUpButton = nullptr;
    QPushButton *controlDownButton = nullptr;
    QPushButton *controlLeftButton = nullptr;
    QPushButton *controlRightButton = nullptr;
    QPushButton *zoomInButton = nullptr;
    QPushButton *zoomOutButton = nullptr;

signals:
    void setFloatingPtzFormShow(bool mouseHover);

public slots:
    void on_controlUpButton_pressed();
    void on_controlRightButton_pressed();
    void on_controlDownButton_pressed();
    void on_controlLeftButton_pressed();
    void on_controlUpButton_released();
    void on_controlRightButton_released();
    void on_controlDownButton_released();
    void on_controlLeftButton_released();
    void on_zoomInButton_pressed();
    void on_zoomOutButton_pressed();
    void on_zoomInButton_released();
    void on_zoomOutButton_released();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Motion;
    static const Motion kUp, kDown, kLeft, kRight, kZoomIn, kZoomOut;
    void press(const Motion &motion, QPushButton *button);
    void release(const Motion &motion, QPushButton *button);
    void setupUi();
    void showPanel(const QString &picture);
    QList<QPushButton *> buttons() const;

    std::unique_ptr<IfCamera> camera;
};
