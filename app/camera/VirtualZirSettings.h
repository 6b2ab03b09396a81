#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The shared virtual-camera settings that the plug-in, the camera extension
// and the RTSP assistant read: one property-list dictionary in the private
// shared-preferences folder, merged into on every change and then broadcast
// whole to the virtual-camera relay as "<path>=<Base64 of its XML>".
//
// The file is written owner-only (0600, in a 0700 folder): its source list
// holds RTSP addresses with passwords. "rtsp_url" is stored enciphered.
namespace VirtualZirSettings {

QString path();

// Merges the changes into the file (dictionaries one level down), stores
// "rtsp_url" enciphered, writes atomically and broadcasts; false when
// nothing could be written or sent.
bool modifyPlistOfVirtualSetting(const QVariantMap &changes);

// The file's dictionary now; empty when missing.
QVariantMap read();
// A boolean of "smart_director_setting", read anew; missing reads as false.
bool smartDirectorFlag(const QString &key);
QStringList smartDirectorSequence();

// The broadcast text of a dictionary: the path, "=", its XML as Base64.
QString broadcastText(const QVariantMap &settings);

} // namespace VirtualZirSettings
