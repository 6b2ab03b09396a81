#pragma once

// The application object: every event it delivers is named for the GUI
// thread's stall meter while the event runs (GuiStallScope), so a stall says
// which timer, socket or queued call held the thread.
#include <QApplication>

class MeteredApplication : public QApplication
{
public:
    MeteredApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
