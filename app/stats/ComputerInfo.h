#pragma once

#include <QObject>
#include <QString>

// Describes the computer for the usage statistics: locale, system version,
// processor, memory and screen, as texts. Lives on the GUI thread (the
// screen is read there).
class ComputerInfo : public QObject
{
    Q_OBJECT
public:
    explicit ComputerInfo(QObject *parent = nullptr) : QObject(parent) {}

    QString countryName() const;
    QString localeName() const;
    QString osVersionText() const;
    QString cpuBrand() const;
    QString coreCount() const;
    QString memoryText() const;
    QString screenResolution() const;
    QString userAgentPlatform() const;
};
