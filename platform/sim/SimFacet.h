#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

class SimDevice;

// One aspect of a simulated device that a stand-in's simulated back end reads
// and drives: UVC units and selectors, HID interfaces, a frame source, audio
// endpoints. A stand-in adds its own facet type by deriving from this class
// and registering a factory with SimWorld::registerFacetType; nothing here has
// to change for that.
//
// Thread rules: a facet guards its own data. It must call notifyChanged()
// only while it holds none of its own locks, because the world then asks
// every facet of every device for its state().
class SimFacet
{
public:
    virtual ~SimFacet();

    // Key of the facet in the devices file and in the state file ("uvc", "hid", ...).
    virtual QString key() const = 0;

    // Current state for the state file: values the device shows, never time
    // stamps or counters, so the file changes only when the device does.
    // A null value leaves the facet out of the file.
    virtual QJsonValue state() const;

    // Simulated time passed (milliseconds since the last call). Facets that
    // move on their own (a camera panning) advance here.
    virtual void advanceTime(int ms);

    // One HID output report of the device (report id in byte 0): true when
    // the report is this facet's, with its replies (none: the device stays
    // silent). The HID facet asks the device's facets in key order before its
    // own scripted rules.
    virtual bool answerHid(int interfaceIndex, const QByteArray &report, QList<QByteArray> *replies);

    // UVC requests (SET_CUR and GET_CUR) of the device: the UVC facet asks
    // the device's facets in key order whether one answers the request
    // (claimsUvc), before its own table; that facet then answers it
    // (handleUvc; false is a stall). Both run outside the UVC facet's lock.
    virtual bool claimsUvc(int unit, int selector, int length) const;
    virtual bool handleUvc(bool set, int unit, int selector, int length, QByteArray &data);
    // A GET_CUR answer about to go out, whoever gave it: a facet may set its
    // own bits in a word that several facets share. Runs outside the UVC
    // facet's lock.
    virtual void amendUvcRead(int unit, int selector, QByteArray &data) const;

    // A JPEG of what the device sees from a preset it stores, for the facet
    // that draws its pictures; empty from the others, or for a preset the
    // device does not hold.
    virtual QByteArray presetPicture(int preset) const;

    // The device the facet belongs to; set when the facet is added.
    SimDevice *device() const { return m_device; }

protected:
    // Tells the world that state() may have changed; the state file is
    // rewritten when its content differs.
    void notifyChanged();

private:
    friend class SimDevice;
    SimDevice *m_device = nullptr;
};
