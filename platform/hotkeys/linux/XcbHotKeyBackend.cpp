/*
 * Grabs key combinations on the X root window and turns the server's key events into hot-key
 * signals. Registering goes from the Mac code to a key sym, then to an X key code, which is
 * grabbed with each lock-key combination. Events arrive through a socket notifier, and
 * readEvents() matches them against m_grabs, the list that registering and unregistering change.
 * Calls that wait for a reply also run readEvents(), since xcb may have queued events meanwhile
 * without the socket becoming readable again.
 */
#include "XcbHotKeyBackend.h"

#include "X11KeySyms.h"
#include "hotkeys/MacKeyCodes.h"

#include <QLoggingCategory>

#include <cstdlib>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// xkb.h names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

Q_LOGGING_CATEGORY(lcX11HotKeys, "orbicon.platform.hotkeys")

namespace {

constexpr quint32 kNumLockKeySym = 0xff7f;
constexpr quint32 kScrollLockKeySym = 0xff14;
constexpr quint8 kKeyPress = 2;
constexpr quint8 kKeyRelease = 3;

// Command becomes 0x40 and Option 0x08, so both together give 0x48. Other Mac flags have no
// counterpart here and are dropped.
quint16 xModifiersOf(quint32 macFlags)
{
    quint16 mods = 0;
    if (macFlags & MacKeyCodes::CommandKeyMask)
        mods |= XCB_MOD_MASK_4;
    if (macFlags & MacKeyCodes::OptionKeyMask)
        mods |= XCB_MOD_MASK_1;
    return mods;
}

// The modifier bits the keys of that sym sit on (0 when none).
quint16 maskOfKeySym(xcb_connection_t *c, xcb_key_symbols_t *syms, quint32 keySym)
{
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(syms, keySym);
    if (!codes)
        return 0;
    quint16 mask = 0;
    // The reply is a table of 8 rows, one per modifier bit, each with keycodes_per_modifier
    // entries. A key found in row 4 yields 1 << 4 = 0x10. Unused entries are 0 and match nothing,
    // because the list of codes ends before its 0.
    xcb_get_modifier_mapping_reply_t *map = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (map) {
        const xcb_keycode_t *mapped = xcb_get_modifier_mapping_keycodes(map);
        const int perModifier = map->keycodes_per_modifier;
        for (int mod = 0; mod < 8; ++mod)
            for (int i = 0; i < perModifier; ++i)
                for (const xcb_keycode_t *k = codes; *k != XCB_NO_SYMBOL; ++k)
                    if (mapped[mod * perModifier + i] == *k)
                        mask |= quint16(1u << mod);
        std::free(map);
    }
    std::free(codes);
    return mask;
}

} // namespace

QString XcbHotKeyBackend::unavailableMessage()
{
    return QStringLiteral("global hot keys are not available: there is no X11 display (a Wayland session without "
                          "X11 gives no global key grabs)");
}

XcbHotKeyBackend::XcbHotKeyBackend(const QByteArray &display, QObject *parent) : HotKeyBackend(parent)
{
    const QByteArray name = display.isEmpty() ? qgetenv("DISPLAY") : display;
    if (name.isEmpty()) {
        qCWarning(lcX11HotKeys, "%s", qPrintable(unavailableMessage()));
        return;
    }
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(name.constData(), &screenNumber);
    // xcb_connect() returns an object even when it fails, so the error has to be asked for and the
    // object still has to be released.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        qCWarning(lcX11HotKeys, "%s (cannot open display \"%s\")", qPrintable(unavailableMessage()), name.constData());
        return;
    }
    // The display name may select a screen; its root window is the one the keys are grabbed on.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        qCWarning(lcX11HotKeys, "%s (no screen on \"%s\")", qPrintable(unavailableMessage()), name.constData());
        return;
    }
    m_connection = c;
    m_root = it.data->root;
    m_keySymbols = xcb_key_symbols_alloc(c);
    // Needed before the first registration, which builds its lock combinations from these masks.
    readLockMasks();

    // A held key then repeats as presses alone, which are folded into the
    // first; without the extension the release-press pairs are folded.
    xcb_xkb_use_extension_reply_t *xkb =
        xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
    if (xkb && xkb->supported) {
        xcb_xkb_per_client_flags_reply_t *flags = xcb_xkb_per_client_flags_reply(
            c,
            xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr);
        // A missing reply counts as "not supported", and readEvents() then folds the release-press
        // pairs itself.
        m_detectableRepeat = flags && (flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT);
        std::free(flags);
    }
    std::free(xkb);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

XcbHotKeyBackend::~XcbHotKeyBackend()
{
    // The notifier goes first, since it watches the descriptor that disconnecting closes.
    m_notifier.reset();
    if (m_keySymbols)
        xcb_key_symbols_free(m_keySymbols);
    if (m_connection)
        xcb_disconnect(m_connection); // the server drops the grabs with the connection
}

void XcbHotKeyBackend::readLockMasks()
{
    m_numLockMask = maskOfKeySym(m_connection, m_keySymbols, kNumLockKeySym);
    m_scrollLockMask = maskOfKeySym(m_connection, m_keySymbols, kScrollLockKeySym);
}

// Doubles the list for each lock that has a bit. With Caps Lock 0x02, Num Lock 0x10 and no Scroll
// Lock bit the result is 0, 0x02, 0x10, 0x12. A lock sharing a bit with an earlier one adds
// nothing, so no combination is grabbed twice.
QList<quint16> XcbHotKeyBackend::lockCombinations() const
{
    const quint16 locks[] = {quint16(XCB_MOD_MASK_LOCK), m_numLockMask, m_scrollLockMask};
    QList<quint16> combinations {0};
    for (quint16 lock : locks) {
        if (!lock)
            continue;
        // The size is taken before appending, so the inner loop does not run over its own
        // additions.
        const int n = combinations.size();
        for (int i = 0; i < n; ++i)
            if (!combinations.contains(quint16(combinations[i] | lock)))
                combinations << quint16(combinations[i] | lock);
    }
    return combinations;
}

// Succeeds only when every lock combination could be grabbed. A key without a sym, or one that the
// current keyboard lacks, is refused before anything is sent to the server.
bool XcbHotKeyBackend::registerHotKey(int keyCode, quint32 modifierFlags, quint32 identifier)
{
    if (!m_connection)
        return false;
    for (const Grab &g : qAsConst(m_grabs))
        if (g.keyCode == keyCode && g.flags == modifierFlags)
            return false; // already taken
    const quint32 keySym = X11KeySyms::keySymOf(keyCode);
    if (!keySym)
        return false;
    xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_keySymbols, keySym);
    if (!codes)
        return false;
    // Where several keys carry the sym, the first one is used.
    const xcb_keycode_t xKeyCode = codes[0];
    std::free(codes);
    if (xKeyCode == XCB_NO_SYMBOL)
        return false;

    const Grab grab {identifier, keyCode, modifierFlags, xKeyCode, xModifiersOf(modifierFlags), false};
    const QList<quint16> combinations = lockCombinations();
    // All requests go out before the first check, so the server handles them together instead of
    // one round trip each.
    QList<xcb_void_cookie_t> cookies;
    for (quint16 locks : combinations)
        cookies << xcb_grab_key_checked(m_connection, 1, m_root, quint16(grab.xModifiers | locks), xKeyCode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool taken = false;
    // Goes on after a failure, so that each error is fetched and freed.
    for (const xcb_void_cookie_t &cookie : qAsConst(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            taken = true; // BadAccess: another program holds it
            std::free(error);
        }
    }
    if (taken) {
        // Some combinations may have been granted before another failed; they are given back so
        // that a refused hot key leaves no partial grab.
        ungrab(grab);
        readEvents();
        return false;
    }
    m_grabs << grab;
    readEvents(); // replies may have brought events into xcb's queue
    return true;
}

// Repeats the lock combinations used for grabbing. Ungrabbing one that this client does not hold
// has no effect, which lets a half-failed registration use it too.
void XcbHotKeyBackend::ungrab(const Grab &grab)
{
    for (quint16 locks : lockCombinations())
        xcb_ungrab_key(m_connection, grab.xKeyCode, m_root, quint16(grab.xModifiers | locks));
    // No reply is awaited here, so without the flush the requests could stay in xcb's output
    // buffer.
    xcb_flush(m_connection);
}

bool XcbHotKeyBackend::unregisterHotKey(quint32 identifier)
{
    for (int i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs[i].identifier != identifier)
            continue;
        ungrab(m_grabs[i]);
        // Taken off the list before events are read, so a press still queued no longer finds this
        // grab.
        m_grabs.removeAt(i);
        // The server stops delivering once it has the ungrab: a round trip.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        readEvents();
        return true;
    }
    return false;
}

// Strips the lock bits and anything that is not Shift, Control, Mod1 or Mod4, such as pointer
// buttons. Super with Caps Lock and Num Lock lit (0x40, 0x02, 0x10) arrives as 0x52 and is
// compared as 0x40. Shift and Control stay in, so a combination with them does not match one
// without. The pointer is into m_grabs and holds only until that list changes.
XcbHotKeyBackend::Grab *XcbHotKeyBackend::grabOf(quint8 xKeyCode, quint16 state)
{
    const quint16 relevant = quint16(state & ~(XCB_MOD_MASK_LOCK | m_numLockMask | m_scrollLockMask)
                                     & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4));
    for (Grab &g : m_grabs)
        if (g.xKeyCode == xKeyCode && g.xModifiers == relevant)
            return &g;
    return nullptr;
}

// Empties xcb's queue. The next variable holds an event that was read ahead while judging a
// release; if it is not part of a repeat, the loop handles it as the following event.
void XcbHotKeyBackend::readEvents()
{
    if (!m_connection)
        return;
    xcb_generic_event_t *event = xcb_poll_for_event(m_connection);
    while (event) {
        xcb_generic_event_t *next = nullptr;
        // The top bit only marks events sent by another client.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            // The symbols are refreshed first because readLockMasks() finds its key codes through
            // them.
            xcb_refresh_keyboard_mapping(m_keySymbols, reinterpret_cast<xcb_mapping_notify_event_t *>(event));
            readLockMasks();
        } else if (type == kKeyPress) {
            const auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
            Grab *g = grabOf(key->detail, key->state);
            if (g && !g->down) {
                // Set before the signal, since a slot may register or unregister keys and so
                // change m_grabs. Further presses of a held key stop at this flag.
                g->down = true;
                // X counts milliseconds and the signal carries seconds: 12345 becomes 12.345.
                emit hotKeyPressed(g->identifier, g->flags, double(key->time) / 1000.0);
            }
        } else if (type == kKeyRelease) {
            const auto *key = reinterpret_cast<xcb_key_release_event_t *>(event);
            next = xcb_poll_for_event(m_connection);
            const auto *again = reinterpret_cast<xcb_key_press_event_t *>(next);
            // An auto-repeat shows as a release followed by a press of the same key with the same
            // time stamp.
            const bool repeat = !m_detectableRepeat && next && (next->response_type & 0x7f) == kKeyPress
                                && again->detail == key->detail && again->time == key->time;
            if (repeat) {
                std::free(next); // the server's auto-repeat: the key is still down
                next = nullptr;
            } else {
                // The modifiers may be up already: the key alone tells.
                for (Grab &g : m_grabs) {
                    if (g.xKeyCode == key->detail && g.down) {
                        g.down = false;
                        emit hotKeyReleased(g.identifier, g.flags, double(key->time) / 1000.0);
                        // The slot may have changed m_grabs, so the loop must not go on over it.
                        break;
                    }
                }
            }
        }
        std::free(event);
        event = next ? next : xcb_poll_for_event(m_connection);
    }
    // A broken connection keeps its socket readable, and the notifier would fire without end.
    if (xcb_connection_has_error(m_connection) && m_notifier)
        m_notifier->setEnabled(false); // the display went away
}
