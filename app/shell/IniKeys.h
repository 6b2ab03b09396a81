#pragma once

#include <QString>

// Every settings file that goes through IniSettings, with its groups and keys.
// Defaults stand beside the keys where the readers share one.
namespace IniKeys {

inline const QString Yes = QStringLiteral("Yes");
inline const QString No = QStringLiteral("No");
// What a missing yes/no reminder reads as: neither "Yes" nor "No".
inline const QString Unset = QStringLiteral("0");

namespace AppInfo {
inline const QString File = QStringLiteral("tevo_app_info");
inline const QString Config = QStringLiteral("CONFIG");
inline const QString Remind = QStringLiteral("remind");                 // "Yes"/"No", default Unset
inline const QString LatestKnown = QStringLiteral("latestKnown");       // version text, default "0"
inline const QString LatestKnownExp = QStringLiteral("latestKnownExp"); // version text, default "0"
inline const QString InitialActivation = QStringLiteral("initialActivation"); // "No", never read
inline const QString VSParam = QStringLiteral("VSParam");               // group: last virtual stream
inline const QString SGParam = QStringLiteral("SGParam");               // group: last smart gallery
inline const QString SDParam = QStringLiteral("SDParam");               // group: last smart director
inline const QString Params = QStringLiteral("Params");                 // text, default empty
} // namespace AppInfo

namespace VntInfo {
inline const QString File = QStringLiteral("tevo_vnt_info");
inline const QString Server = QStringLiteral("SERVER");
inline const QString IpAddress = QStringLiteral("ipaddress"); // default 0; read only when the file exists
inline const QString Port = QStringLiteral("port");           // number, default 0
} // namespace VntInfo

namespace PtzInfo {
inline const QString File = QStringLiteral("tevo_ptz_info");
inline const QString Config = QStringLiteral("CONFIG");
inline const QString RemoteRemind = QStringLiteral("remoteRemind"); // "Yes"/"No", default Unset
} // namespace PtzInfo

namespace SettingInfo {
inline const QString File = QStringLiteral("tevo_setting_info");
inline const QString Setting = QStringLiteral("SETTING");
inline const QString NumericKeyControl = QStringLiteral("numericKeyControl"); // number, default 0
inline const QString OpenGL = QStringLiteral("openGL");                       // text, never read
inline const QString VStream = QStringLiteral("vStream");                     // text, never read
inline const QString VStreamPath = QStringLiteral("vStreamPath");             // text, default empty
inline const QString SpeakerSource = QStringLiteral("speakerSource");         // "default" or a name
inline const QString EnableSpeakerSource = QStringLiteral("enableSpeakerSource"); // number, default 0
inline const QString RtspUrlPassPhrase = QStringLiteral("rtspUrlPassPhrase");     // stored-address cipher pass phrase
// Base URL of the maker's download host; empty: downloads fail at once.
inline const QString DownloadHost = QStringLiteral("downloadHost");
// Password of the camera microcontroller's boot loader; empty: not sent.
inline const QString McuBootPassword = QStringLiteral("mcuBootPassword");
// Programs that may hold the camera, identifiers joined by ",".
inline const QString BlackApps = QStringLiteral("blackApps");
inline const QString BlackAppsDefault = QStringLiteral("com.microsoft.SkypeForBusiness");
// The interface whose IPv4 address counts as the machine's; default: the default route's.
inline const QString NetworkInterface = QStringLiteral("networkInterface");
inline const QString ClearOneUser = QStringLiteral("clearOneUser");         // ClearOne processor login, default "clearone"
inline const QString ClearOnePassword = QStringLiteral("clearOnePassword"); // its password, never logged
// The management server's access code that a link starts with; never logged.
inline const QString VntAccessCode = QStringLiteral("vntAccessCode");
inline const QString VntAccessCodeDefault = QStringLiteral("9067");
inline const QString WebDebugLog = QStringLiteral("webDebugLog"); // "Yes": the web server's connection lines, default No
// Seconds without a picture after which an RTSP source has ended (RtspStall), default 10.
inline const QString RtspStallSeconds = QStringLiteral("rtspStallSeconds");
// The page the diagnostics' DisplayLink button opens (http or https only).
inline const QString DisplayLinkPage = QStringLiteral("displayLinkPage");
inline const QString DisplayLinkPageDefault = QStringLiteral("https://www.synaptics.com/products/displaylink-graphics/downloads");
// The camera update configuration on the download host (a path below downloadHost).
inline const QString UpdateConfigPath = QStringLiteral("updateConfigPath");
inline const QString UpdateConfigPathDefault = QStringLiteral("/USBZir/check4Update/TevoUpdate.cfg");
// The speakerphone bridge's trust anchor: a CA file, or the SHA-256 of the
// device certificate (64 hex digits); neither: the system store.
inline const QString QuicCaFile = QStringLiteral("quicCaFile");
inline const QString QuicPinSha256 = QStringLiteral("quicPinSha256");
// The bridge's server mode: certificate, key and key password (never
// logged), or a SHA-1 thumbprint looked up in a certificate folder.
inline const QString QuicServerCertFile = QStringLiteral("quicServerCertFile");
inline const QString QuicServerCertFileDefault = QStringLiteral("rootCA.crt");
inline const QString QuicServerKeyFile = QStringLiteral("quicServerKeyFile");
inline const QString QuicServerKeyFileDefault = QStringLiteral("rootCA.key");
inline const QString QuicServerKeyPassword = QStringLiteral("quicServerKeyPassword");
inline const QString QuicServerKeyPasswordDefault = QStringLiteral("9067");
inline const QString QuicServerCertHash = QStringLiteral("quicServerCertHash");
inline const QString QuicServerCertFolder = QStringLiteral("quicServerCertFolder");
// Where the server mode listens: an address or an interface's name; empty:
// loopback only.
inline const QString QuicServerListen = QStringLiteral("quicServerListen");
// Loopback TCP port on which the virtual speaker's PCM is offered.
inline const QString VirtualSpeakerPort = QStringLiteral("virtualSpeakerPort");
inline constexpr int VirtualSpeakerPortDefault = 7081;
// The devices' factory web password that the password-reset dialog shows; never logged.
inline const QString DefaultWebPassword = QStringLiteral("defaultWebPassword");
inline const QString DefaultWebPasswordDefault = QStringLiteral("mint8765");
// The camera address and password that the link records read from a camera carry; the password is never logged.
inline const QString LinkCameraAddress = QStringLiteral("linkCameraAddress");
inline const QString LinkCameraAddressDefault = QStringLiteral("192.168.1.168");
inline const QString LinkCameraPassword = QStringLiteral("linkCameraPassword");
} // namespace SettingInfo

namespace UsbMode {
inline const QString File = QStringLiteral("tevo_usb_mode");
inline const QString Config = QStringLiteral("CONFIG");
inline const QString Remind = QStringLiteral("remind"); // "Yes"/"No", default Unset
} // namespace UsbMode

namespace BigDataApp {
inline const QString File = QStringLiteral("bigdataApp");         // usage statistics
inline const QString OldFile = QStringLiteral("bigdata");         // older; read when bigdataApp.ini is missing
inline const QString Collect = QStringLiteral("Collect");
inline const QString Enable = QStringLiteral("Enable");           // number as text, default 0
inline const QString Analytics = QStringLiteral("Analytics");     // where posts go; empty: not sent
inline const QString PageViewAddress = QStringLiteral("pageViewAddress");
inline const QString EventAddress = QStringLiteral("eventAddress");
inline const QString GeolocationAddress = QStringLiteral("geolocationAddress");
inline const QString TrackingId = QStringLiteral("trackingId");
inline const QString MeasurementId = QStringLiteral("measurementId");
inline const QString ApiSecret = QStringLiteral("apiSecret");     // never logged
} // namespace BigDataApp

// INI files read or written with QSettings directly.
namespace Direct {
inline const QString BigDataApp = QStringLiteral("bigdataApp.ini"); // in Zolt/Zolt_Tevo
inline const QString BigData = QStringLiteral("bigdata.ini");       // older; read when bigdataApp.ini is missing
inline const QString CollectEnable = QStringLiteral("Collect/Enable");
inline const QString VantorPair = QStringLiteral("VantorPair.ini"); // in the application directory
inline const QString VantorPair4Code = QStringLiteral("Orbicon/VantorPair4Code");
inline const QString VantorPairIP = QStringLiteral("Orbicon/VantorPairIP");
inline const QString VantorPairPort = QStringLiteral("Orbicon/VantorPairPort");
inline const QString VersionIni = QStringLiteral("Version.ini");    // in Resources
inline const QString UiTagString = QStringLiteral("VERSION/UI_TAG_STRING");
inline const QString AIVersionIni = QStringLiteral("OrbiconAIPackage/AIVersion.ini"); // in the application directory
inline const QString AIPackage = QStringLiteral("VERSION/AIPACKAGE");
inline const QString RmRegIni = QStringLiteral("plugin/VZir/rmreg.ini"); // in the application directory
inline const QString VZirEnable = QStringLiteral("VZir/Enable");         // default "0"
inline const QString VAudioEnable = QStringLiteral("VAudio/Enable");     // default "0"
inline const QString HttpSettingsIni = QStringLiteral("etc/httpSettings.ini"); // in Resources
} // namespace Direct

} // namespace IniKeys
