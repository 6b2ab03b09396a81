/*
 * Declares a C-style interface in which every object is an opaque HQUIC handle and every operation
 * is a function pointer in a table. The handle parameters set the order of calls: a registration
 * comes first, configurations, listeners and connections are opened from it, and streams are
 * opened from a connection. Results that come later arrive as events, each a Type and a union in
 * which only the member of that name holds data. Calls report through QUIC_STATUS, where the sign
 * alone separates failure from success.
 */
#pragma once

// The QUIC layer the audio bridge is written against: an API table opened by
// version, registrations with a worker thread each, configurations, listeners,
// connections and streams, and callbacks with events. Built over ngtcp2 and
// GnuTLS. Every callback runs on the registration's worker thread, outside the
// layer's lock, so a handler may call back into the table.

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <netinet/in.h>

// Signed, because QUIC_STATUS_PENDING is negative and the success test goes by sign.
typedef int32_t QUIC_STATUS;
typedef uint64_t QUIC_UINT62;
// One pointer type serves all kinds of object, so the compiler can't catch a stream handle passed
// where a listener is expected. The kind is recorded in QuicHandleBase.
typedef struct QuicHandleBase* HQUIC;

// Failures are greater than 0 (errno-like numbers).
#define QUIC_STATUS_SUCCESS ((QUIC_STATUS)0)
// Counts as success: QUIC_SUCCEEDED(-2) is true. Code that must tell "done" from "under way" has
// to compare with QUIC_STATUS_SUCCESS itself.
#define QUIC_STATUS_PENDING ((QUIC_STATUS)-2)
#define QUIC_STATUS_INVALID_STATE ((QUIC_STATUS)1)
#define QUIC_STATUS_NOT_FOUND ((QUIC_STATUS)2)
#define QUIC_STATUS_OUT_OF_MEMORY ((QUIC_STATUS)12)
#define QUIC_STATUS_INVALID_PARAMETER ((QUIC_STATUS)22)
#define QUIC_STATUS_NOT_SUPPORTED ((QUIC_STATUS)45)
#define QUIC_STATUS_ADDRESS_IN_USE ((QUIC_STATUS)48)
#define QUIC_STATUS_ABORTED ((QUIC_STATUS)53)
#define QUIC_STATUS_CONNECTION_TIMEOUT ((QUIC_STATUS)60)
#define QUIC_STATUS_CONNECTION_REFUSED ((QUIC_STATUS)61)
#define QUIC_STATUS_UNREACHABLE ((QUIC_STATUS)65)
#define QUIC_STATUS_PROTOCOL_ERROR ((QUIC_STATUS)100)
#define QUIC_STATUS_CONNECTION_IDLE ((QUIC_STATUS)101)
#define QUIC_STATUS_INTERNAL_ERROR ((QUIC_STATUS)102)
#define QUIC_STATUS_TLS_ERROR ((QUIC_STATUS)126)
// statusOfTlsAlert picks among these TLS results: alerts 42 to 46 and 48 give this one, 120 gives
// QUIC_STATUS_ALPN_NEG_FAILURE and the others QUIC_STATUS_TLS_ERROR.
#define QUIC_STATUS_BAD_CERTIFICATE ((QUIC_STATUS)127)
#define QUIC_STATUS_ALPN_NEG_FAILURE ((QUIC_STATUS)128)
#define QUIC_STATUS_STREAM_LIMIT_REACHED ((QUIC_STATUS)129)

// Compares with 0 rather than with QUIC_STATUS_SUCCESS, so 22 fails while 0 and -2 do not.
#define QUIC_FAILED(X) ((X) > 0)
#define QUIC_SUCCEEDED(X) ((X) <= 0)

#define QUIC_API_VERSION_2 2

// Equal to the socket constants, so a family can be stored in a sockaddr without translation.
#define QUIC_ADDRESS_FAMILY_UNSPEC AF_UNSPEC
#define QUIC_ADDRESS_FAMILY_INET AF_INET
#define QUIC_ADDRESS_FAMILY_INET6 AF_INET6

// An IPv4 or IPv6 address and port.
struct QUIC_ADDR
{
    // Big enough for either family; ss_family tells whether the bytes are a sockaddr_in or a
    // sockaddr_in6.
    sockaddr_storage Storage;
};
void QuicAddrSetFamily(QUIC_ADDR* addr, int family);
void QuicAddrSetPort(QUIC_ADDR* addr, uint16_t port);
uint16_t QuicAddrGetPort(const QUIC_ADDR* addr);
// Parses a numeric IPv4 or IPv6 address; false when it is neither.
bool QuicAddrFromString(const char* text, uint16_t port, QUIC_ADDR* addr);

// A plain view of bytes with no destructor, so whoever made the bytes still has to free them. For
// received data Buffer points into the queued event's own copy.
struct QUIC_BUFFER
{
    uint32_t Length;
    uint8_t* Buffer;
};

enum QUIC_EXECUTION_PROFILE {
    QUIC_EXECUTION_PROFILE_LOW_LATENCY = 0,
    QUIC_EXECUTION_PROFILE_TYPE_MAX_THROUGHPUT = 1,
};

struct QUIC_REGISTRATION_CONFIG
{
    const char* AppName;
    QUIC_EXECUTION_PROFILE ExecutionProfile;
};

enum QUIC_SERVER_RESUMPTION_LEVEL {
    QUIC_SERVER_NO_RESUME = 0,
    QUIC_SERVER_RESUME_ONLY = 1,
    QUIC_SERVER_RESUME_AND_ZERORTT = 2,
};

// Only the members whose IsSet bit is on are applied.
struct QUIC_SETTINGS
{
    // Both views share the same 64 bits (1 + 1 + 1 + 61), so assigning 0 to IsSetFlags clears
    // every bit at once before single ones are turned on.
    union {
        uint64_t IsSetFlags;
        struct
        {
            uint64_t IdleTimeoutMs : 1;
            uint64_t ServerResumptionLevel : 1;
            uint64_t PeerBidiStreamCount : 1;
            uint64_t RESERVED : 61;
        } IsSet;
    };
    // Milliseconds. fillParams turns the value into ngtcp2's nanoseconds; a ConfigState starts at
    // 30000 until a setting replaces it.
    uint64_t IdleTimeoutMs;
    uint8_t ServerResumptionLevel; // accepted; 0-RTT is never offered
    // How many bidirectional streams the peer may have open at a time. A ConfigState starts at 0,
    // which lets the peer open none, so a side that expects streams must set it.
    uint16_t PeerBidiStreamCount;
};

enum QUIC_CREDENTIAL_TYPE {
    QUIC_CREDENTIAL_TYPE_NONE = 0,
    QUIC_CREDENTIAL_TYPE_CERTIFICATE_HASH = 1,
    QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE = 4,
    QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE_PROTECTED = 5,
};

enum QUIC_CREDENTIAL_FLAGS {
    QUIC_CREDENTIAL_FLAG_NONE = 0,
    QUIC_CREDENTIAL_FLAG_CLIENT = 1,
};

// SHA-1 thumbprint of a certificate kept, with its key, in StoreFolder
// ("<name>.crt" or "<name>.pem" beside "<name>.key").
struct QUIC_CERTIFICATE_HASH
{
    // The 20 raw bytes of the digest, not its 40 hex characters.
    uint8_t ShaHash[20];
    const char* StoreFolder;
};

struct QUIC_CERTIFICATE_FILE
{
    const char* PrivateKeyFile;
    const char* CertificateFile;
};

struct QUIC_CERTIFICATE_FILE_PROTECTED
{
    const char* PrivateKeyFile;
    const char* CertificateFile;
    const char* PrivateKeyPassword;
};

// A client validates the server's certificate always: against CaFile when
// given, else the system store; PinnedSha256 (32 bytes of the certificate's
// DER digest) when given takes the place of the chain check.
struct QUIC_CREDENTIAL_CONFIG
{
    // Tells which pointer of the union below is meant; the three share storage, so reading another
    // one would reinterpret the same address as a different struct.
    QUIC_CREDENTIAL_TYPE Type;
    uint32_t Flags;
    union {
        QUIC_CERTIFICATE_HASH* CertificateHash;
        QUIC_CERTIFICATE_FILE* CertificateFile;
        QUIC_CERTIFICATE_FILE_PROTECTED* CertificateFileProtected;
    };
    const char* CaFile;
    // Raw bytes with no length beside them, so the array must really hold 32. pinHook makes the
    // comparison during the handshake and returns -1 on a mismatch.
    const uint8_t* PinnedSha256;
};

enum QUIC_CONNECTION_SHUTDOWN_FLAGS {
    QUIC_CONNECTION_SHUTDOWN_FLAG_NONE = 0,
    QUIC_CONNECTION_SHUTDOWN_FLAG_SILENT = 1,
};

enum QUIC_STREAM_OPEN_FLAGS {
    QUIC_STREAM_OPEN_FLAG_NONE = 0,
    QUIC_STREAM_OPEN_FLAG_UNIDIRECTIONAL = 1,
};

enum QUIC_STREAM_START_FLAGS {
    QUIC_STREAM_START_FLAG_NONE = 0,
    QUIC_STREAM_START_FLAG_IMMEDIATE = 1,
};

enum QUIC_STREAM_SHUTDOWN_FLAGS {
    QUIC_STREAM_SHUTDOWN_FLAG_NONE = 0,
    QUIC_STREAM_SHUTDOWN_FLAG_GRACEFUL = 1,
    QUIC_STREAM_SHUTDOWN_FLAG_ABORT_SEND = 2,
    QUIC_STREAM_SHUTDOWN_FLAG_ABORT_RECEIVE = 4,
    // Both directions together: ABORT_SEND (2) | ABORT_RECEIVE (4) = 6. A test for one direction
    // has to mask the bit instead of comparing the whole value.
    QUIC_STREAM_SHUTDOWN_FLAG_ABORT = 6,
};

// Bits to be combined, such as START | FIN = 6. In C++ the result of | is an integer, so it needs
// a cast back to the enum before it can be passed to StreamSend.
enum QUIC_SEND_FLAGS {
    QUIC_SEND_FLAG_NONE = 0,
    QUIC_SEND_FLAG_ALLOW_0_RTT = 1,
    QUIC_SEND_FLAG_START = 2,
    QUIC_SEND_FLAG_FIN = 4,
    QUIC_SEND_FLAG_DGRAM_PRIORITY = 8,
};

enum QUIC_SEND_RESUMPTION_FLAGS {
    QUIC_SEND_RESUMPTION_FLAG_NONE = 0,
};

// Parameters of SetParam/GetParam.
#define QUIC_PARAM_CONN_RESUMPTION_TICKET 0x05000010u
#define QUIC_PARAM_CONN_REMOTE_ADDRESS 0x05000002u

enum QUIC_LISTENER_EVENT_TYPE {
    QUIC_LISTENER_EVENT_NEW_CONNECTION = 0,
    QUIC_LISTENER_EVENT_STOP_COMPLETE = 1,
};

struct QUIC_NEW_CONNECTION_INFO
{
    const QUIC_ADDR* RemoteAddress;
    uint32_t NegotiatedAlpnLength;
    const uint8_t* NegotiatedAlpn;
};

// Only NEW_CONNECTION has a union member; a STOP_COMPLETE event carries nothing beyond its Type.
struct QUIC_LISTENER_EVENT
{
    QUIC_LISTENER_EVENT_TYPE Type;
    union {
        struct
        {
            const QUIC_NEW_CONNECTION_INFO* Info;
            HQUIC Connection;
        } NEW_CONNECTION;
    };
};

// When a connection ends, endConnection queues at most one of the two SHUTDOWN_INITIATED events,
// then the final events of its streams, then SHUTDOWN_COMPLETE. An end caused by the application
// has no SHUTDOWN_INITIATED event. The values have gaps, so they don't suit an array index.
enum QUIC_CONNECTION_EVENT_TYPE {
    QUIC_CONNECTION_EVENT_CONNECTED = 0,
    QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_TRANSPORT = 1,
    QUIC_CONNECTION_EVENT_SHUTDOWN_INITIATED_BY_PEER = 2,
    QUIC_CONNECTION_EVENT_SHUTDOWN_COMPLETE = 3,
    QUIC_CONNECTION_EVENT_PEER_STREAM_STARTED = 6,
    QUIC_CONNECTION_EVENT_RESUMED = 13,
    QUIC_CONNECTION_EVENT_RESUMPTION_TICKET_RECEIVED = 14,
};

struct QUIC_CONNECTION_EVENT
{
    QUIC_CONNECTION_EVENT_TYPE Type;
    union {
        struct
        {
            bool SessionResumed;
            // One byte is enough, as TLS limits a protocol name to 255 bytes. The name is not
            // null-terminated and its bytes belong to the queued event, so a handler that needs it
            // later must copy it. Length 0 means that no protocol was selected.
            uint8_t NegotiatedAlpnLength;
            const uint8_t* NegotiatedAlpn;
        } CONNECTED;
        struct
        {
            // For a failed TLS handshake the status comes from the alert, while ErrorCode is the
            // number put into the CONNECTION_CLOSE. Alert 48 thus gives
            // QUIC_STATUS_BAD_CERTIFICATE here and 0x130 (0x100 + 48) as the code.
            QUIC_STATUS Status;
            QUIC_UINT62 ErrorCode;
        } SHUTDOWN_INITIATED_BY_TRANSPORT;
        struct
        {
            QUIC_UINT62 ErrorCode;
        } SHUTDOWN_INITIATED_BY_PEER;
        struct
        {
            // Separates a connection that never came up from one that worked and ended later.
            bool HandshakeCompleted;
            // Set when the end came from the peer, not when it came from the application or the
            // transport.
            bool PeerAcknowledgedShutdown;
            bool AppCloseInProgress;
        } SHUTDOWN_COMPLETE;
        struct
        {
            // A new stream has no handler yet, and deliverStream drops events while there is none.
            // The handler of this event should therefore install one with SetCallbackHandler
            // before it returns, or the first RECEIVE may be lost.
            HQUIC Stream;
            QUIC_STREAM_OPEN_FLAGS Flags;
        } PEER_STREAM_STARTED;
        struct
        {
            // The ticket's bytes live in the queued event and are gone after the callback; copy
            // them to keep the ticket for a later connection.
            uint32_t ResumptionTicketLength;
            const uint8_t* ResumptionTicket;
        } RESUMPTION_TICKET_RECEIVED;
    };
};

// The last event of a stream is SHUTDOWN_COMPLETE. The sends that were still open get their
// canceled SEND_COMPLETE just before it, so a stream's resources can be released there.
enum QUIC_STREAM_EVENT_TYPE {
    QUIC_STREAM_EVENT_START_COMPLETE = 0,
    QUIC_STREAM_EVENT_RECEIVE = 1,
    QUIC_STREAM_EVENT_SEND_COMPLETE = 2,
    // Follows the RECEIVE that carried the last bytes. It comes with no such RECEIVE when the FIN
    // arrived in a frame without data.
    QUIC_STREAM_EVENT_PEER_SEND_SHUTDOWN = 3,
    QUIC_STREAM_EVENT_PEER_SEND_ABORTED = 4,
    QUIC_STREAM_EVENT_PEER_RECEIVE_ABORTED = 5,
    QUIC_STREAM_EVENT_SEND_SHUTDOWN_COMPLETE = 6,
    QUIC_STREAM_EVENT_SHUTDOWN_COMPLETE = 7,
    QUIC_STREAM_EVENT_PEER_ACCEPTED = 9,
};

enum QUIC_RECEIVE_FLAGS {
    QUIC_RECEIVE_FLAG_NONE = 0,
    QUIC_RECEIVE_FLAG_FIN = 4,
};

struct QUIC_STREAM_EVENT
{
    QUIC_STREAM_EVENT_TYPE Type;
    union {
        struct
        {
            QUIC_STATUS Status;
            QUIC_UINT62 ID;
        } START_COMPLETE;
        // One contiguous chunk of the stream; the bytes are valid during the
        // callback only. Returning success consumes them all.
        struct
        {
            // Position of the chunk's first byte in the whole stream: after chunks of 1000 and 500
            // bytes at offsets 0 and 1000, the next one has 1500.
            uint64_t AbsoluteOffset;
            uint64_t TotalBufferLength;
            const QUIC_BUFFER* Buffers;
            uint32_t BufferCount;
            uint32_t Flags;
        } RECEIVE;
        // Raised once the peer has acknowledged every byte of the send, or
        // with Canceled when the stream or connection ended first.
        struct
        {
            bool Canceled;
            // The pointer stored with the send. A queued send is reported once, either here as
            // acknowledged or with Canceled set, so memory tied to the pointer can be freed in
            // either case.
            void* ClientContext;
        } SEND_COMPLETE;
        struct
        {
            // The code the peer gave when it reset its sending side. The other direction may still
            // be open.
            QUIC_UINT62 ErrorCode;
        } PEER_SEND_ABORTED;
        struct
        {
            // The code the peer gave when it asked this side to stop sending.
            QUIC_UINT62 ErrorCode;
        } PEER_RECEIVE_ABORTED;
        struct
        {
            // False when the stream closed by itself, true when it went down with its connection.
            bool ConnectionShutdown;
        } SHUTDOWN_COMPLETE;
    };
};

typedef QUIC_STATUS (*QUIC_LISTENER_CALLBACK_HANDLER)(HQUIC listener, void* context, QUIC_LISTENER_EVENT* event);
typedef QUIC_STATUS (*QUIC_CONNECTION_CALLBACK_HANDLER)(HQUIC connection, void* context,
                                                       QUIC_CONNECTION_EVENT* event);
// The three handler types differ only in their event pointer. SetCallbackHandler takes a void*, so
// nothing checks that the function matches the kind of handle.
typedef QUIC_STATUS (*QUIC_STREAM_CALLBACK_HANDLER)(HQUIC stream, void* context, QUIC_STREAM_EVENT* event);

struct QUIC_API_TABLE
{
    void (*SetContext)(HQUIC handle, void* context);
    void* (*GetContext)(HQUIC handle);
    // The pointer is cast back to the handler type of the handle's kind when an event is
    // delivered. A function of another signature would be called through the wrong type, which is
    // undefined behaviour.
    void (*SetCallbackHandler)(HQUIC handle, void* handler, void* context);
    QUIC_STATUS (*SetParam)(HQUIC handle, uint32_t param, uint32_t bufferLength, const void* buffer);
    QUIC_STATUS (*GetParam)(HQUIC handle, uint32_t param, uint32_t* bufferLength, void* buffer);

    QUIC_STATUS (*RegistrationOpen)(const QUIC_REGISTRATION_CONFIG* config, HQUIC* registration);
    // Returns once every connection of the registration has been closed.
    void (*RegistrationClose)(HQUIC registration);

    QUIC_STATUS (*ConfigurationOpen)(HQUIC registration, const QUIC_BUFFER* alpnBuffers, uint32_t alpnBufferCount,
                                     const QUIC_SETTINGS* settings, uint32_t settingsSize, void* context,
                                     HQUIC* configuration);
    void (*ConfigurationClose)(HQUIC configuration);
    QUIC_STATUS (*ConfigurationLoadCredential)(HQUIC configuration, const QUIC_CREDENTIAL_CONFIG* credConfig);

    QUIC_STATUS (*ListenerOpen)(HQUIC registration, QUIC_LISTENER_CALLBACK_HANDLER handler, void* context,
                                HQUIC* listener);
    void (*ListenerClose)(HQUIC listener);
    QUIC_STATUS (*ListenerStart)(HQUIC listener, const QUIC_BUFFER* alpnBuffers, uint32_t alpnBufferCount,
                                 const QUIC_ADDR* localAddress);
    void (*ListenerStop)(HQUIC listener);

    QUIC_STATUS (*ConnectionOpen)(HQUIC registration, QUIC_CONNECTION_CALLBACK_HANDLER handler, void* context,
                                  HQUIC* connection);
    void (*ConnectionClose)(HQUIC connection);
    void (*ConnectionShutdown)(HQUIC connection, QUIC_CONNECTION_SHUTDOWN_FLAGS flags, QUIC_UINT62 errorCode);
    QUIC_STATUS (*ConnectionStart)(HQUIC connection, HQUIC configuration, int family, const char* serverName,
                                   uint16_t serverPort);
    // Gives a configuration to a connection that a listener reported; a connection opened by a
    // client gets its own in ConnectionStart.
    QUIC_STATUS (*ConnectionSetConfiguration)(HQUIC connection, HQUIC configuration);
    QUIC_STATUS (*ConnectionSendResumptionTicket)(HQUIC connection, QUIC_SEND_RESUMPTION_FLAGS flags,
                                                  uint16_t dataLength, const uint8_t* resumptionData);

    QUIC_STATUS (*StreamOpen)(HQUIC connection, QUIC_STREAM_OPEN_FLAGS flags, QUIC_STREAM_CALLBACK_HANDLER handler,
                              void* context, HQUIC* stream);
    void (*StreamClose)(HQUIC stream);
    QUIC_STATUS (*StreamStart)(HQUIC stream, QUIC_STREAM_START_FLAGS flags);
    QUIC_STATUS (*StreamShutdown)(HQUIC stream, QUIC_STREAM_SHUTDOWN_FLAGS flags, QUIC_UINT62 errorCode);
    // The end of the send is reported by SEND_COMPLETE, which hands clientSendContext back.
    // Success from the call itself doesn't mean that the peer has the bytes.
    QUIC_STATUS (*StreamSend)(HQUIC stream, const QUIC_BUFFER* buffers, uint32_t bufferCount, QUIC_SEND_FLAGS flags,
                              void* clientSendContext);
};

// Only version 2 exists. Each open gets its own table; close it with MsQuicClose.
QUIC_STATUS MsQuicOpenVersion(uint32_t version, const QUIC_API_TABLE** table);
void MsQuicClose(const QUIC_API_TABLE* table);
