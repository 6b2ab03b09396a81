/*
 * Holds the three MsQuic handles that the test client and the test peer both need before they can
 * create a connection or listener. Null marks a handle as not open, which lets close() clean up
 * after a partly failed open() and be called twice.
 */
#pragma once

#include <quic/MsQuic.h>

// The library, a registration and a configuration for the devices' ALPN,
// opened in that order and closed in reverse.
struct QuicTestHandles
{
    const QUIC_API_TABLE* api = nullptr;
    HQUIC registration = nullptr;
    HQUIC configuration = nullptr;

    static const QUIC_BUFFER* alpn()
    {
        static const char name[] = "zolt-vc";
        // The length 7 counts the characters of the name without its terminating zero, since ALPN
        // names are length-prefixed. Both objects are static because callers keep only the
        // pointer.
        static const QUIC_BUFFER buffer {7, reinterpret_cast<uint8_t*>(const_cast<char*>(name))};
        return &buffer;
    }

    // `settings` may be null: the library's defaults.
    QUIC_STATUS open(const char* registrationName, const QUIC_SETTINGS* settings)
    {
        QUIC_STATUS status = MsQuicOpenVersion(QUIC_API_VERSION_2, &api);
        if (QUIC_FAILED(status))
            return status;
        const QUIC_REGISTRATION_CONFIG config {registrationName, QUIC_EXECUTION_PROFILE_LOW_LATENCY};
        if (QUIC_FAILED(status = api->RegistrationOpen(&config, &registration)))
            return status;
        return api->ConfigurationOpen(registration, alpn(), 1, settings, settings ? sizeof *settings : 0, nullptr,
                                      &configuration);
    }

    void close()
    {
        if (!api)
            return;
        // Configurations belong to the registration, and both are closed through the table, so the
        // table is released last.
        if (configuration)
            api->ConfigurationClose(configuration);
        configuration = nullptr;
        if (registration)
            api->RegistrationClose(registration);
        registration = nullptr;
        MsQuicClose(api);
        api = nullptr;
    }
};
