#pragma once
// The metrics endpoint's TLS credentials, read and checked at start, and set
// on the HTTP server's TLS context when it is made.
//
// The certificate and the key are taken from two PEM texts held in memory
// (the key may be a systemd credential of its own), so nobody needs to join
// them into one file and nothing of the key is written anywhere.
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;
struct ssl_ctx_st;
struct x509_st;

// Whether the server asks for a client certificate, and how it takes one.
enum class TClientAuth {
    None,             // no certificate asked for
    VerifyIfGiven,    // asked for; one that is sent must be signed by the client CA
    RequireAndVerify, // required, signed by the client CA
};

// What was wrong with one of the PEM texts: the field it came from
// ("cert_file", "key_file", "client_ca_file") and why.
struct TTlsProblem {
    std::string Field;
    std::string Text;
};

class TTlsCredentials {
public:
    // CertPem: the server's certificate, then any intermediates. KeyPem: its
    // private key, unencrypted. ClientCaPem: the CAs that sign client
    // certificates (empty when Auth is None). Null, with Problem set, when a
    // text holds no certificate or key or the key is not the certificate's.
    [[nodiscard]] static std::shared_ptr<const TTlsCredentials>
    FromPem(const std::string& CertPem, const std::string& KeyPem, const std::string& ClientCaPem,
            TClientAuth Auth, TTlsProblem& Problem);
    ~TTlsCredentials();
    TTlsCredentials(const TTlsCredentials&) = delete;
    TTlsCredentials& operator=(const TTlsCredentials&) = delete;

    // Sets the certificate, key, TLS 1.2 as the lowest version and the client
    // certificate policy on an OpenSSL server context. False, with Error set,
    // when OpenSSL refuses one of them.
    [[nodiscard]] bool ApplyTo(ssl_ctx_st* Context, std::string& Error) const;
    [[nodiscard]] TClientAuth ClientAuth() const { return FAuth; }

private:
    TTlsCredentials() = default;

    std::vector<x509_st*> FChain; // the server's certificate first
    evp_pkey_st* FKey = nullptr;
    std::vector<x509_st*> FClientCAs;
    TClientAuth FAuth = TClientAuth::None;
};
