#pragma once

#include <QObject>

// Common base of the device-interface classes (IfCamera, IfSpeakerPhone,
// IfSpeakerCapture). Their operations answer 0 on success and -1 on failure.
class IfBase : public QObject
{
    Q_OBJECT
public:
    explicit IfBase(QObject *parent = nullptr);

    // Hooks a device interface may answer; nothing gives them a meaning yet.
    virtual int open();
    virtual int close();
};
