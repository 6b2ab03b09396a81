#pragma once

// TLS 1.3 for the QUIC layer: the credentials a configuration loads and the
// GnuTLS session each connection runs its handshake in.

#include "MsQuic.h"

#include <gnutls/gnutls.h>

#include <memory>
#include <string>
#include <vector>

class QuicTlsCredentials
{
public:
    ~QuicTlsCredentials();

    // Builds the credentials of one QUIC_CREDENTIAL_CONFIG; a client never
    // goes without a trust anchor (the system store at least).
    static QUIC_STATUS load(const QUIC_CREDENTIAL_CONFIG* config, std::shared_ptr<QuicTlsCredentials>* out);

    bool isClient() const { return m_client; }
    gnutls_certificate_credentials_t credentials() const { return m_cred; }
    const std::vector<uint8_t>& pinnedSha256() const { return m_pin; }
    const gnutls_datum_t* ticketKey() const { return &m_ticketKey; }

    // Makes the session of one connection; ptr is what the session's
    // pointer carries (the connection's crypto reference). The client checks
    // the certificate against serverName (host name or IP literal; it must
    // outlive the session), or with
    // a pin through pinHook (which calls pinMatches).
    gnutls_session_t newSession(const std::vector<std::string>& alpn, const std::string& serverName, void* ptr,
                                gnutls_certificate_verify_function* pinHook) const;

    // True when the peer's certificate matched the pin (used by the verify hook).
    bool pinMatches(gnutls_session_t session) const;

private:
    bool m_client = false;
    gnutls_certificate_credentials_t m_cred = nullptr;
    std::vector<uint8_t> m_pin;
    gnutls_datum_t m_ticketKey {nullptr, 0};
};

// Finds "<name>.crt" or "<name>.pem" in folder whose SHA-1 thumbprint is
// hash; gives its key file "<name>.key" too. Empty strings when none.
void quicFindCertificateByHash(const std::string& folder, const uint8_t hash[20], std::string* certFile,
                               std::string* keyFile);
