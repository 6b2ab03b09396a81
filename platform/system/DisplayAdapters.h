#pragma once

// The display adapters attached to the machine, as far as the diagnostics
// need them: whether a DisplayLink adapter drives a display. Read on any
// thread.
class DisplayAdapters
{
public:
    using Factory = DisplayAdapters *(*)();
    virtual ~DisplayAdapters();

    static DisplayAdapters *shared();
    static void install(Factory factory);
    static void setOverride(DisplayAdapters *backend);

    virtual bool displayLinkConnected() = 0;
};
