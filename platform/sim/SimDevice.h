#pragma once

#include "SimFacet.h"

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

// One simulated USB device of the simulated world: its identity plus the
// facets that the stand-ins' simulated back ends use. Devices are shared
// (SimDevicePtr) so a back end may keep one after it was detached; it then
// reads isAttached() == false and must behave as for an unplugged device.
class SimDevice
{
public:
    struct Identity
    {
        quint16 vendorId = 0;
        quint16 productId = 0;
        QString serialNumber;
        QString modelName;     // the maker's model name, e.g. "OPT47"
        QString name;          // name the system shows for it (empty: modelName)
        QString uniqueId;      // empty: built from location, vendor and product
        quint32 locationId = 0;
    };

    explicit SimDevice(const Identity &identity, const QJsonObject &config = QJsonObject());
    ~SimDevice();

    SimDevice(const SimDevice &) = delete;
    SimDevice &operator=(const SimDevice &) = delete;

    quint16 vendorId() const { return m_id.vendorId; }
    quint16 productId() const { return m_id.productId; }
    QString serialNumber() const { return m_id.serialNumber; }
    QString modelName() const { return m_id.modelName; }
    QString name() const { return m_id.name.isEmpty() ? m_id.modelName : m_id.name; }
    // "0x" + 8 hex digits of the location + 4 of the vendor + 4 of the product
    // unless the description gave one.
    QString uniqueId() const { return m_id.uniqueId; }
    quint32 locationId() const { return m_id.locationId; }

    // The device's description as read from the devices file; facet
    // factories read their own key from it.
    QJsonObject config() const { return m_config; }

    bool isAttached() const { return m_attached.load(); }

    // Facets by type: at most one of each type. facet<T>() finds the facet
    // whose exact type is T (a factory's facet is keyed by its own type).
    template <class T> T *facet() const { return static_cast<T *>(facet(std::type_index(typeid(T)))); }
    template <class T> T *addFacet(std::unique_ptr<T> f)
    {
        T *raw = f.get();
        addFacet(std::type_index(typeid(T)), std::unique_ptr<SimFacet>(std::move(f)));
        return raw;
    }
    SimFacet *facet(std::type_index type) const;
    void addFacet(std::type_index type, std::unique_ptr<SimFacet> f);
    bool hasFacetKey(const QString &key) const;
    // Every facet, ordered by key.
    std::vector<SimFacet *> facets() const;

    // Identity and facet states, as written to the state file.
    QJsonObject stateJson() const;

    // Forwards to every facet.
    void advanceTime(int ms);

private:
    friend class SimWorld;
    void setAttached(bool on) { m_attached.store(on); }

    Identity m_id;
    QJsonObject m_config;
    std::atomic<bool> m_attached{false};
    mutable std::mutex m_facetLock;
    std::map<std::type_index, std::unique_ptr<SimFacet>> m_facets;
};

using SimDevicePtr = std::shared_ptr<SimDevice>;
Q_DECLARE_METATYPE(SimDevicePtr)
