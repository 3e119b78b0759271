#include "TlsCredentials.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// A key with a passphrase is refused rather than asked for on a terminal the
// service does not have.
int NoPassphrase(char*, int, int, void*) {
    return -1;
}

std::string OpenSslError() {
    const unsigned long e = ERR_peek_last_error();
    char text[256] = {};
    if (e != 0)
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return e != 0 ? std::string(text) : std::string("unknown error");
}

struct TBioDeleter {
    void operator()(BIO* B) const { BIO_free(B); }
};
using TBio = std::unique_ptr<BIO, TBioDeleter>;

TBio MemoryBio(const std::string& Text) {
    return TBio(BIO_new_mem_buf(Text.data(), static_cast<int>(Text.size())));
}

// Every certificate of a PEM text, in order. False when one is damaged; a
// text that ends after the last certificate is fine.
bool ReadCertificates(const std::string& Pem, std::vector<X509*>& Out) {
    const TBio bio = MemoryBio(Pem);
    ERR_clear_error();
    while (X509* c = PEM_read_bio_X509(bio.get(), nullptr, NoPassphrase, nullptr))
        Out.push_back(c);
    const unsigned long e = ERR_peek_last_error();
    const bool ended = ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE;
    ERR_clear_error();
    return e == 0 || ended;
}

void FreeAll(std::vector<X509*>& Certificates) {
    for (X509* c : Certificates)
        X509_free(c);
    Certificates.clear();
}

} // namespace

std::shared_ptr<const TTlsCredentials> TTlsCredentials::FromPem(const std::string& CertPem,
                                                                const std::string& KeyPem,
                                                                const std::string& ClientCaPem,
                                                                TClientAuth Auth, TTlsProblem& Problem) {
    std::shared_ptr<TTlsCredentials> out(new TTlsCredentials);
    out->FAuth = Auth;
    if (!ReadCertificates(CertPem, out->FChain) || out->FChain.empty()) {
        Problem = {"cert_file", "holds no PEM certificate (or a damaged one)"};
        return nullptr;
    }
    {
        const TBio bio = MemoryBio(KeyPem);
        out->FKey = PEM_read_bio_PrivateKey(bio.get(), nullptr, NoPassphrase, nullptr);
    }
    if (out->FKey == nullptr) {
        ERR_clear_error();
        Problem = {"key_file", "holds no unencrypted PEM private key"};
        return nullptr;
    }
    if (X509_check_private_key(out->FChain.front(), out->FKey) != 1) {
        ERR_clear_error();
        Problem = {"key_file", "is not the key of the certificate in cert_file"};
        return nullptr;
    }
    if (Auth != TClientAuth::None &&
        (!ReadCertificates(ClientCaPem, out->FClientCAs) || out->FClientCAs.empty())) {
        Problem = {"client_ca_file", "holds no PEM certificate (or a damaged one)"};
        return nullptr;
    }
    return out;
}

TTlsCredentials::~TTlsCredentials() {
    FreeAll(FChain);
    FreeAll(FClientCAs);
    EVP_PKEY_free(FKey);
}

bool TTlsCredentials::ApplyTo(SSL_CTX* Context, std::string& Error) const {
    auto failed = [&](const char* What) {
        Error = std::string(What) + ": " + OpenSslError();
        return false;
    };
    // What Prometheus' own exporters accept at the least.
    if (SSL_CTX_set_min_proto_version(Context, TLS1_2_VERSION) != 1)
        return failed("TLS 1.2 as the lowest version");
    if (SSL_CTX_use_certificate(Context, FChain.front()) != 1)
        return failed("the certificate");
    for (size_t i = 1; i < FChain.size(); ++i)
        if (SSL_CTX_add1_chain_cert(Context, FChain[i]) != 1)
            return failed("an intermediate certificate");
    if (SSL_CTX_use_PrivateKey(Context, FKey) != 1 || SSL_CTX_check_private_key(Context) != 1)
        return failed("the private key");
    // Sessions resumed by a client are tied to this server; OpenSSL refuses
    // to resume a verified client's session without it.
    static const unsigned char kSessionContext[] = "vantor-monitor";
    SSL_CTX_set_session_id_context(Context, kSessionContext, sizeof kSessionContext - 1);
    if (FAuth == TClientAuth::None) {
        SSL_CTX_set_verify(Context, SSL_VERIFY_NONE, nullptr);
        return true;
    }
    // Only the client CAs are trusted: the store starts empty and the
    // system's CAs are never added.
    X509_STORE* store = SSL_CTX_get_cert_store(Context);
    for (X509* ca : FClientCAs)
        if (X509_STORE_add_cert(store, ca) != 1 || SSL_CTX_add_client_CA(Context, ca) != 1)
            return failed("a client CA certificate");
    const int required = FAuth == TClientAuth::RequireAndVerify ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0;
    SSL_CTX_set_verify(Context, SSL_VERIFY_PEER | required, nullptr);
    return true;
}
