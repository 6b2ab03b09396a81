/*
 * Keeps a device's identity, its description and its facets, the facets in a map by exact type
 * behind one mutex. Calls that may lead back into the device, state() and advanceTime(), go to raw
 * pointers copied out under that mutex and are made after it is released. Those pointers stay good
 * only while the device lives and its facets are not replaced.
 */
#include "SimDevice.h"

#include <QJsonArray>

#include <algorithm>

namespace {
// The width counts the digits after the prefix, so 0x1a with width 4 gives "0x001a".
QString hex(quint32 v, int width)
{
    return QStringLiteral("0x%1").arg(v, width, 16, QLatin1Char('0'));
}
} // namespace

SimDevice::SimDevice(const Identity &identity, const QJsonObject &config)
    : m_id(identity), m_config(config)
{
    if (m_id.uniqueId.isEmpty()) {
        // The form a capture device's unique id takes for a USB camera:
        // location, vendor and product in hexadecimal, without dashes.
        m_id.uniqueId = QStringLiteral("0x%1%2%3")
                            .arg(m_id.locationId, 8, 16, QLatin1Char('0'))
                            .arg(m_id.vendorId, 4, 16, QLatin1Char('0'))
                            .arg(m_id.productId, 4, 16, QLatin1Char('0'));
    }
}

SimDevice::~SimDevice() = default;

SimFacet *SimDevice::facet(std::type_index type) const
{
    std::lock_guard<std::mutex> guard(m_facetLock);
    auto it = m_facets.find(type);
    return it == m_facets.end() ? nullptr : it->second.get();
}

void SimDevice::addFacet(std::type_index type, std::unique_ptr<SimFacet> f)
{
    if (!f)
        return;
    // Set before the facet enters the map, so whoever finds it there can already rely on device().
    f->m_device = this;
    std::lock_guard<std::mutex> guard(m_facetLock);
    // A facet of a type already present takes the place of the earlier one, which is destroyed
    // here along with the validity of pointers to it.
    m_facets[type] = std::move(f);
}

bool SimDevice::hasFacetKey(const QString &key) const
{
    std::lock_guard<std::mutex> guard(m_facetLock);
    for (const auto &entry : m_facets) {
        if (entry.second->key() == key)
            return true;
    }
    return false;
}

std::vector<SimFacet *> SimDevice::facets() const
{
    std::vector<SimFacet *> list;
    {
        std::lock_guard<std::mutex> guard(m_facetLock);
        for (const auto &entry : m_facets)
            list.push_back(entry.second.get());
    }
    // The map runs in type_index order, which says nothing about keys, so the order by key is made
    // here.
    std::sort(list.begin(), list.end(), [](const SimFacet *a, const SimFacet *b) { return a->key() < b->key(); });
    return list;
}

QJsonObject SimDevice::stateJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("uniqueId"), m_id.uniqueId);
    o.insert(QStringLiteral("vendorId"), hex(m_id.vendorId, 4));
    o.insert(QStringLiteral("productId"), hex(m_id.productId, 4));
    o.insert(QStringLiteral("serialNumber"), m_id.serialNumber);
    o.insert(QStringLiteral("modelName"), m_id.modelName);
    o.insert(QStringLiteral("name"), name());
    o.insert(QStringLiteral("locationId"), hex(m_id.locationId, 8));
    // Collect the facets first, then ask each for its state without holding
    // the facet list lock (a facet takes its own lock in state()).
    std::vector<SimFacet *> facets;
    {
        std::lock_guard<std::mutex> guard(m_facetLock);
        for (const auto &entry : m_facets)
            facets.push_back(entry.second.get());
    }
    for (SimFacet *f : facets) {
        const QJsonValue s = f->state();
        if (!s.isNull() && !s.isUndefined())
            o.insert(f->key(), s);
    }
    return o;
}

void SimDevice::advanceTime(int ms)
{
    std::vector<SimFacet *> facets;
    {
        std::lock_guard<std::mutex> guard(m_facetLock);
        for (const auto &entry : m_facets)
            facets.push_back(entry.second.get());
    }
    // A facet may call notifyChanged() from here, and the world then asks for states, which needs
    // m_facetLock again; holding it during this loop could deadlock.
    for (SimFacet *f : facets)
        f->advanceTime(ms);
}
