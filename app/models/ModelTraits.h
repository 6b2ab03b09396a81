#pragma once

#include <QString>
#include <QtGlobal>

// One row per product of the maker: its names, USB identifier, kind and the
// model-dependent choices the rest of the program asks about. The rows live
// in ModelTable.cpp; the table is constant, so any thread may read it.
struct ModelTraits
{
    enum class Kind { Camera, Speakerphone, SpeakerphoneExpansion, LinkDongle, Unknown };
    enum class Line { Standard, Pro, Pro2, Pro3, Accessory };
    // Where the hub reads the device's IP address from.
    enum class IpSource { OptionText, CameraCall, SpeakerphonePage };

    enum Flag : quint32 {
        NoFlags = 0,
        AudioHid = 1u << 0,          // option traffic goes to the audio HID interface
        MapsHomePosition = 1u << 1,  // home position stored as 11/10/0
        MapsSleepPosition = 1u << 2, // sleep position stored as 10/9
        PresetPictures = 1u << 3,    // sends preset pictures over HID
        WideView = 1u << 4,          // has the wide-view stream
        TalkerCoordinates = 1u << 5, // reports talker coordinates
        SlowVideoUsedPoll = 1u << 6, // polls video-in-use every 8 s, not 2 s
        UnitsFromZero = 1u << 7,     // extension units numbered from 0
        CameraSelect = 1u << 8,      // the hub offers its camera-select control
        PlayThroughAudio = 1u << 9,  // the audio play-through follows its arrival
        SpeakerphoneStream = 1u << 10, // virtual streams start on the speakerphone path
        // Vendor HID replies: read tries a second apart, status read up to 300 times.
        PacedHidReplies = 1u << 11,
        LongHidStatusWait = 1u << 12,  // status read up to 30000 times (with PacedHidReplies)
        SilentTag13 = 1u << 13,        // a vendor report of tag 13 gets no status reply
        AudioClassHid = 1u << 14,      // takes the audio-class HID properties
        AudioClassOnAudioHid = 1u << 15, // ... only on its audio HID interface
        // Extension-unit reads over HID only for selector 3 (exact name).
        HidExtensionSelector3Only = 1u << 16,
        // Preset pictures come over the video HID interface (exact name).
        PresetPicturesOnVideoHid = 1u << 17,
        // The hub's window: no remote-control binding offer on the PTZ page,
        // and no remote-control picture behind the page area.
        NoRemoteOffer = 1u << 18,
        NoRemoteBackground = 1u << 19,
        // Keeps up to two microphone links (edge sets) in its own options:
        // the networked cameras, which reach those microphones themselves.
        EdgeLinkOptions = 1u << 20,
        // The web video opens at 1280x720 unless 1080 or 1280 wide is asked.
        WebVideo720 = 1u << 24,
        // A web video start leaves the window's preview of the camera running.
        KeepsPreviewOnWebStart = 1u << 25,
    };

    // Audio support read at run time (working USB audio or not).
    static constexpr int AudioByProbe = -1;
    static constexpr int ResetKeepsNetwork = 0x5A;
    static constexpr int ResetAll = 0x5B;
    // Device type of the records of the type-1 line and its video support.
    static constexpr int Type1Device = 1;
    static constexpr int Type1Video = 3;

    // The values of the camera-list reply for a device of the standard type.
    struct Capabilities
    {
        int video;
        int audio; // or AudioByProbe
        int network;
        int ai;
        int presetLevel;
        int diagImage;
        int aiLevel;
    };

    const char *name;  // the model name devices are listed by
    quint16 productId; // 0: reported by another row's product id (variantOf)
    Kind kind;
    Line line;
    quint32 flags;
    Capabilities caps;
    int factoryResetCode;
    const char *updateProportion; // firmware update step shares; null: the default
    IpSource ipSource;
    // Rarely set: other names of the same model.
    const char *alias = nullptr;        // an older record name
    const char *captureAlias = nullptr; // a product text other than "Zolt <name>"
    const char *comboText = nullptr;    // null: the name
    const char *comboGroup = nullptr;   // shares the combo counter of this row
    const char *agentKey = nullptr;     // null: derived from the name
    quint16 variantOf = 0;              // product id that reports it, told apart by the capture name

    bool has(Flag f) const { return (flags & f) != 0; }
    bool isCamera() const { return kind == Kind::Camera; }
    bool isLinkDongle() const { return kind == Kind::LinkDongle; }
    // Speakerphones and their expansion microphones.
    bool isSpeakerphoneFamily() const { return kind == Kind::Speakerphone || kind == Kind::SpeakerphoneExpansion; }
    QString modelName() const { return QLatin1String(name); }
    QString captureName() const;
    QString entryText() const { return QLatin1String(comboText ? comboText : name); }
    // The key the agent files a model under: "OPT31+" gives "OPT31PLUS".
    QString modelKey() const;
    // The capability values for a device of the given type (1: type-1 line).
    int videoSupport(int deviceType) const;
    int networkSupport(int deviceType) const;
    int diagImageSupport(int deviceType) const;

    // Lookups; null when the table has no such row.
    static const ModelTraits *byProductId(quint16 productId);
    // Exact: the row's name or alias.
    static const ModelTraits *byModelName(const QString &modelName);
    // Exact: "Zolt <name>" or the capture alias.
    static const ModelTraits *byCaptureName(const QString &captureName);
    // A model name or a capture/HID product text.
    static const ModelTraits *byAnyName(const QString &text);
    // The row a device name belongs to, ignoring case: the row whose name or
    // alias it holds (the longest such name), else the line whose word it
    // holds ("TX33" answers as the TX line), else unknownModel().
    static const ModelTraits &forName(const QString &text);
    // The link dongle: a HID-only device of the maker that is no speakerphone.
    static const ModelTraits &linkDongle();
    // How the device selection's "Found ..." log line spells a model: its
    // own spelling for some, the model name for the rest.
    static QString selectionLogName(const QString &model);
    // Type-1 products and other makers' devices: the default answers.
    static const ModelTraits &unknownModel();
    // Models that share a combo entry (OPT49 and OPT49HI) may be listed by
    // one name: the one whose product id the unique id carries, else the name.
    static QString comboVariant(const QString &name, const QString &uniqueId);
    // Whether an audio device's unique id carries a speakerphone's product text.
    static bool holdsSpeakerphoneAudioName(const QString &uniqueId);
    // Whether a virtual stream source of this model name starts on the
    // speakerphone path (exact name).
    static bool streamsAsSpeakerphone(const QString &modelName);
    // The key the agent files a model under, for names outside the table too.
    static QString modelKeyOf(const QString &modelName);

    static const ModelTraits *begin();
    static const ModelTraits *end();
    static const ModelTraits *linesBegin();
    static const ModelTraits *linesEnd();
    // Position of a row in the table (the combo counter of its group).
    static int indexOf(const ModelTraits &row);

    // The text capture and HID devices of the maker put before a model name.
    static QString makerPrefix();
    // The word the speakerphone line's names share, as callers name the line.
    static QString speakerphoneLineName();
    // The maker's virtual camera as capture devices list it.
    static QString virtualCameraName();
    static QString virtualCameraModelId();
    static QString virtualCameraUniqueId();

    // Where the diagnostics' status picture puts a device's icons, decided
    // by the words its model text holds (letter case counts).
    struct StatusPicture
    {
        int deviceIconX;       // -1: no device icon
        int firstSpeakerX;
        bool squareMics;       // the square microphone pictures
        bool firstSpeakerLine; // a line to the first speaker
    };
    static StatusPicture statusPictureFor(const QString &modelText);

    // The PTZ page's model groups, by the words a device name holds (any
    // letter case; a family word matches its variants).
    enum PtzGroup : quint32 {
        PtzFraming = 1u << 0,         // split zoom row, smart-framing button
        PtzRemoteType = 1u << 1,      // binding widgets with the remote-type chooser
        PtzCentredBinding = 1u << 2,  // binding widgets centred, no chooser
        PtzFixedBinding = 1u << 3,    // binding number read, no remote-type read
        PtzBar = 1u << 4,             // no backlight widgets
        PtzAbortHigh = 1u << 5,       // abort button higher in the camera test
        PtzSmartFrameProbe = 1u << 6, // smart framing when the camera answers its read
        PtzBluetooth = 1u << 7,       // Bluetooth pairing possible
    };
    static quint32 ptzGroups(const QString &deviceName);
    // The model word the binding dialogs show: the first chain word the name
    // holds, else the whole name.
    enum class PtzChain { Page, Attention, CameraSelect };
    static QString ptzChainWord(const QString &deviceName, PtzChain chain);
};
