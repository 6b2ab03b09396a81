#pragma once

#include <QString>
#include <QtGlobal>

// What the machine is made of: the processor's name, the memory and the
// processor counts. Read on any thread; the answers do not change while the
// process runs.
class MachineFacts
{
public:
    using Factory = MachineFacts *(*)();
    virtual ~MachineFacts();

    static MachineFacts *shared();
    static void install(Factory factory);
    static void setOverride(MachineFacts *backend);

    // The processor's brand text; empty when unknown.
    virtual QString cpuBrand() = 0;
    // Physical memory in bytes; 0 when unknown.
    virtual qint64 physicalMemoryBytes() = 0;
    // Processors available now, and processors configured; 0 when unknown.
    virtual int onlineProcessors() = 0;
    virtual int configuredProcessors() = 0;
};
