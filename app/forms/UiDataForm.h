#pragma once

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class IfCamera;
class QLabel;

// The data overlay: a small translucent tool-tip window with the last talker
// position a ceiling microphone reported ("Audio :") and the last PTZ target
// the microphone link asked for ("Go PTZ:"). Created hidden; the main window
// toggles it. GUI thread.
class UiDataForm : public QWidget
{
    Q_OBJECT
public:
    explicit UiDataForm(QWidget *parent);
    ~UiDataForm() override;

    // Enlarges the form by 1.35 and caps its fonts when s > 1.0.
    void adjustForScale(float s);

    QString coordinateLine() const { return m_coordinateLine; }
    QString ptzLine() const { return m_ptzLine; }
    // Clears the lines once after 6000 ms without a coordinate.
    const QTimer &clearTimer() const { return m_clearTimer; }

    QLabel *label = nullptr;
    QLabel *labelCount = nullptr;
    QLabel *label_2 = nullptr;
    QLabel *labelInterval = nullptr;

signals:
    void keyPressed(int key, bool pressed);

public slots:
    void onChangePosition(int posX, int posY);
    void onSetCoordinate(int id, int x, int y, int z);
    void onSetPTZ(float pan, float tilt, float zRatio);
    void onRefreshTimerTick();
    void onClearTimerTick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setupUi();
    void retranslateUi();

    QTimer m_refreshTimer;
    QTimer m_clearTimer;
    // Relays the global PTZ hot keys.
    std::unique_ptr<IfCamera> camera;
    QString m_coordinateLine;
    QString m_ptzLine;
    QPoint dragOrigin;
};
