/*
 * Loads TLS credentials once per configuration and makes a GnuTLS session from them for each
 * connection. A client's credentials carry either a certificate pin or trust anchors; a server's
 * carry a certificate with its key and a key for session tickets. The sessions refer to the shared
 * credentials rather than copying them, so the credentials object must outlive every session made
 * from it. Server certificates can also be looked up in a folder by SHA-1 thumbprint, which yields
 * file paths that are then loaded like any others.
 */
#include "QuicTls.h"

#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <gnutls/crypto.h>
#include <gnutls/x509.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// QUIC needs TLS 1.3 without the middlebox compatibility mode.
const char kPriority[] = "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:"
                         "-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:+CHACHA20-POLY1305:+AES-128-CCM";

// TLS server name indication carries DNS names only, so newSession uses this to leave addresses
// out of it.
bool isIpLiteral(const std::string& name)
{
    QUIC_ADDR addr;
    return QuicAddrFromString(name.c_str(), 0, &addr);
}

} // namespace

// Also cleans up after a load that failed halfway, which is why both members are tested. A client
// never has a ticket key.
QuicTlsCredentials::~QuicTlsCredentials()
{
    if (m_cred)
        gnutls_certificate_free_credentials(m_cred);
    if (m_ticketKey.data)
        gnutls_free(m_ticketKey.data);
}

// The result is stored in out only on success; on failure the caller's pointer keeps its old
// value.
QUIC_STATUS QuicTlsCredentials::load(const QUIC_CREDENTIAL_CONFIG* config, std::shared_ptr<QuicTlsCredentials>* out)
{
    if (!config || !out)
        return QUIC_STATUS_INVALID_PARAMETER;
    auto creds = std::make_shared<QuicTlsCredentials>();
    if (gnutls_certificate_allocate_credentials(&creds->m_cred) != GNUTLS_E_SUCCESS)
        return QUIC_STATUS_OUT_OF_MEMORY;
    creds->m_client = (config->Flags & QUIC_CREDENTIAL_FLAG_CLIENT) != 0;

    if (creds->m_client) {
        if (config->Type != QUIC_CREDENTIAL_TYPE_NONE)
            return QUIC_STATUS_NOT_SUPPORTED; // clients here hold no certificate
        // The first source given wins: pin, then CA file, then the system store. With a pin no
        // trust anchors are loaded, since the verify hook compares the certificate itself. The pin
        // must point to 32 readable bytes.
        if (config->PinnedSha256) {
            creds->m_pin.assign(config->PinnedSha256, config->PinnedSha256 + 32);
        } else if (config->CaFile && *config->CaFile) {
            // GnuTLS returns the number of certificates it read, so a file with none in it gives 0
            // and is an error as well.
            if (gnutls_certificate_set_x509_trust_file(creds->m_cred, config->CaFile, GNUTLS_X509_FMT_PEM) <= 0)
                return QUIC_STATUS_INVALID_PARAMETER;
        } else if (gnutls_certificate_set_x509_system_trust(creds->m_cred) < 0) {
            return QUIC_STATUS_INTERNAL_ERROR;
        }
        *out = creds;
        return QUIC_STATUS_SUCCESS;
    }

    std::string certFile;
    std::string keyFile;
    const char* password = nullptr;
    switch (config->Type) {
    case QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE:
        if (!config->CertificateFile || !config->CertificateFile->CertificateFile
            || !config->CertificateFile->PrivateKeyFile)
            return QUIC_STATUS_INVALID_PARAMETER;
        certFile = config->CertificateFile->CertificateFile;
        keyFile = config->CertificateFile->PrivateKeyFile;
        break;
    case QUIC_CREDENTIAL_TYPE_CERTIFICATE_FILE_PROTECTED:
        if (!config->CertificateFileProtected || !config->CertificateFileProtected->CertificateFile
            || !config->CertificateFileProtected->PrivateKeyFile)
            return QUIC_STATUS_INVALID_PARAMETER;
        certFile = config->CertificateFileProtected->CertificateFile;
        keyFile = config->CertificateFileProtected->PrivateKeyFile;
        password = config->CertificateFileProtected->PrivateKeyPassword;
        break;
    case QUIC_CREDENTIAL_TYPE_CERTIFICATE_HASH:
        if (!config->CertificateHash || !config->CertificateHash->StoreFolder)
            return QUIC_STATUS_INVALID_PARAMETER;
        // No match leaves certFile empty. The key path is derived from the certificate's name
        // without checking that the file exists; if it is missing, the load below fails with
        // QUIC_STATUS_TLS_ERROR.
        quicFindCertificateByHash(config->CertificateHash->StoreFolder, config->CertificateHash->ShaHash, &certFile,
                                  &keyFile);
        if (certFile.empty())
            return QUIC_STATUS_NOT_FOUND;
        break;
    default:
        return QUIC_STATUS_INVALID_PARAMETER; // a server needs a certificate
    }
    if (gnutls_certificate_set_x509_key_file2(creds->m_cred, certFile.c_str(), keyFile.c_str(), GNUTLS_X509_FMT_PEM,
                                              password, 0)
        < 0)
        return QUIC_STATUS_TLS_ERROR;
    // The key is random for each load, so tickets issued under earlier credentials cannot be
    // resumed with these and lead to a full handshake.
    if (gnutls_session_ticket_key_generate(&creds->m_ticketKey) != GNUTLS_E_SUCCESS)
        return QUIC_STATUS_INTERNAL_ERROR;
    *out = creds;
    return QUIC_STATUS_SUCCESS;
}

// Returns null on failure, with the half-built session already released. Once ok is false the
// remaining fallible steps are skipped, so there is one place for the cleanup.
gnutls_session_t QuicTlsCredentials::newSession(const std::vector<std::string>& alpn, const std::string& serverName,
                                                void* ptr, gnutls_certificate_verify_function* pinHook) const
{
    gnutls_session_t session = nullptr;
    // Tickets only go out when the application asks for one.
    const unsigned flags = m_client ? GNUTLS_CLIENT : (GNUTLS_SERVER | GNUTLS_NO_AUTO_SEND_TICKET);
    if (gnutls_init(&session, flags) != GNUTLS_E_SUCCESS)
        return nullptr;
    const int configured = m_client ? ngtcp2_crypto_gnutls_configure_client_session(session)
                                    : ngtcp2_crypto_gnutls_configure_server_session(session);
    bool ok = configured == 0 && gnutls_priority_set_direct(session, kPriority, nullptr) == GNUTLS_E_SUCCESS
              && gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, m_cred) == GNUTLS_E_SUCCESS;
    std::vector<gnutls_datum_t> protocols;
    // The entries only point into the strings of alpn, which have to stay unchanged until GnuTLS
    // has taken its copy in the call below.
    for (const std::string& p : alpn)
        protocols.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(p.data())),
                             static_cast<unsigned>(p.size())});
    // The mandatory flag makes the handshake fail when both sides share no protocol; without it
    // the connection would go on with none agreed.
    ok = ok
         && gnutls_alpn_set_protocols(session, protocols.data(), static_cast<unsigned>(protocols.size()),
                                      GNUTLS_ALPN_MANDATORY)
                == GNUTLS_E_SUCCESS;
    if (ok && m_client) {
        // An IP literal is not sent to the server, but it still goes to the verification below,
        // where it is compared with the addresses in the certificate.
        if (!serverName.empty() && !isIpLiteral(serverName))
            gnutls_server_name_set(session, GNUTLS_NAME_DNS, serverName.data(), serverName.size());
        if (m_pin.empty())
            gnutls_session_set_verify_cert(session, serverName.empty() ? nullptr : serverName.c_str(), 0);
        else
            gnutls_session_set_verify_function(session, pinHook);
    }
    if (ok && !m_client)
        ok = gnutls_session_ticket_enable_server(session, &m_ticketKey) == GNUTLS_E_SUCCESS;
    if (!ok) {
        gnutls_deinit(session);
        return nullptr;
    }
    // The pointer is in place before any handshake step, so callbacks that read it from the
    // session find the connection's reference.
    gnutls_session_set_ptr(session, ptr);
    return session;
}

// Compares the SHA-256 of the peer's own certificate, which comes first in the list, with the pin.
// The digest covers the whole certificate, so a renewed one does not match even if it keeps its
// key. No certificate or no pin gives false.
bool QuicTlsCredentials::pinMatches(gnutls_session_t session) const
{
    unsigned count = 0;
    const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &count);
    if (!certs || count == 0 || m_pin.size() != 32)
        return false;
    uint8_t digest[32];
    if (gnutls_hash_fast(GNUTLS_DIG_SHA256, certs[0].data, certs[0].size, digest) != 0)
        return false;
    return std::memcmp(digest, m_pin.data(), 32) == 0;
}

void quicFindCertificateByHash(const std::string& folder, const uint8_t hash[20], std::string* certFile,
                               std::string* keyFile)
{
    certFile->clear();
    keyFile->clear();
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        // Four characters are the extension and one at least must be left for the name: "a.crt"
        // passes with five, while ".crt" and the directory entries "." and ".." are skipped.
        if (name.size() < 5)
            continue;
        const std::string ext = name.substr(name.size() - 4);
        if (ext != ".crt" && ext != ".pem")
            continue;
        const std::string path = folder + "/" + name;
        // A file that cannot be opened reads as empty text; the import then fails and the search
        // moves on.
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gnutls_x509_crt_t crt = nullptr;
        if (gnutls_x509_crt_init(&crt) != GNUTLS_E_SUCCESS)
            continue;
        gnutls_datum_t data {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
                             static_cast<unsigned>(text.size())};
        uint8_t print[20];
        size_t printSize = sizeof print;
        // The checks run from left to right, so the fingerprint is taken only from a certificate
        // that parsed, and compared only when all 20 bytes were written.
        const bool match = gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_PEM) == GNUTLS_E_SUCCESS
                           && gnutls_x509_crt_get_fingerprint(crt, GNUTLS_DIG_SHA1, print, &printSize) == 0
                           && printSize == 20 && std::memcmp(print, hash, 20) == 0;
        gnutls_x509_crt_deinit(crt);
        // The first match ends the search. For "server.pem" the last four characters are replaced,
        // giving "server.key" in the same folder.
        if (match) {
            *certFile = path;
            *keyFile = folder + "/" + name.substr(0, name.size() - 4) + ".key";
            break;
        }
    }
    closedir(dir);
}
