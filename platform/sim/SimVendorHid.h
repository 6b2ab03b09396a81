#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <mutex>

// The maker's vendor HID protocol as a simulated camera or speakerphone
// speaks it, for use as a HID facet's responder. Output reports carry the
// report id in byte 0, a tag in byte 1 and the data from byte 2; replies are
// 512-byte input reports with report id 9 and the tag echoed in byte 1.
//
// JSON options (tags 240 write, 241 read as number, 242 read as text): a
// write {"optName":..,"optData":..} stores the value and answers
// {"optName":..,"result":"OK"}; a number read answers {"optData":<value>}, a
// text read {"<name>":<value>}; an unknown or failing option, or a request
// that is no JSON, answers {"result":"ERROR"}.
//
// Packet pictures (tag 20 preset pictures, first request data 0, preset;
// tag 18 wide view, first request data empty; the data byte 1 asks for the
// next packet): 0 tag, 1-2 packet number from 1, 3-4 packet count, 5-6
// payload length (at most 504), 7.. payload. An unknown preset, or the
// packet chosen by failPacket(), answers the packet number 0xEEEE. Tag 19 is
// the troubleshooting log, served the same way as tag 18 (a device without
// a log answers 0xEEEE), with the faults of setLogFaults().
//
// Every other report is answered by itself with report id 9.
class SimVendorHid
{
public:
    struct OptionRequest
    {
        int interfaceIndex;
        int tag;
        QByteArray text;
    };

    QList<QByteArray> answer(int interfaceIndex, const QByteArray &report);

    // A device of the maker that was given no options still speaks the
    // protocol: it answers a JSON option read {"result":"ERROR"}. Empty for
    // any other report.
    static QByteArray unknownOptionReadReply(const QByteArray &report);

    void setOption(const QString &name, const QJsonValue &value);
    QJsonValue option(const QString &name) const;
    // Every option the device holds, by name.
    QJsonObject options() const;
    void setOptionFails(const QString &name, bool fails);
    // Replies to option requests echo this tag instead of the request's (-1: the request's).
    void setEchoedTag(int tag);
    QList<OptionRequest> optionRequests() const;
    void clearOptionRequests();

    void setPresetPicture(int preset, const QByteArray &picture);
    // Where the picture of a preset without one of setPresetPicture() comes
    // from (empty: that preset has none). Called under the protocol's lock:
    // it must not call back into this object.
    using PictureSource = std::function<QByteArray(int preset)>;
    void setPictureSource(PictureSource source);
    void setWideView(const QByteArray &picture);
    // The packet `number` of the next pictures of `tag` answers 0xEEEE (0: none).
    void failPacket(int tag, int number);
    // Packet requests of a tag so far (first and continue alike).
    int packetRequests(int tag) const;

    // The device's own log file, handed out under tag 19.
    void setTroubleshootLog(const QByteArray &log);
    struct LogFaults
    {
        int restartAfter = 0;   // after this packet, once, the transfer starts again at packet 1
        int badLengthAt = 0;    // this packet reports a data length of 505
        int foreignReplies = 0; // the next replies carry another tag; -1: all of them
    };
    void setLogFaults(const LogFaults &faults);

private:
    QByteArray optionReply(int tag, const QByteArray &text);
    QByteArray packetReply(int tag, const QByteArray &data);

    struct Transfer
    {
        QByteArray picture;
        bool known = false;
        int next = 1; // packet number the next continue request gets
    };

    mutable std::mutex m_lock;
    QMap<QString, QJsonValue> m_options;
    QMap<QString, bool> m_failing;
    int m_echoedTag = -1;
    QList<OptionRequest> m_requests;
    QMap<int, QByteArray> m_presetPictures;
    PictureSource m_pictureSource;
    QByteArray m_wideView;
    QByteArray m_log;
    LogFaults m_logFaults;
    QMap<int, Transfer> m_transfers;
    QMap<int, int> m_failPacket;
    QMap<int, int> m_packetRequests;
};
