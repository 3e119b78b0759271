#pragma once
// The metrics endpoint's web configuration: the YAML file format that
// Prometheus' own exporters read, so an operator's tooling for those serves
// the monitor too.
//
//   tls_server_config:
//     cert_file: server.crt
//     key_file: server.key
//     client_ca_file: ca.crt                         # optional
//     client_auth_type: RequireAndVerifyClientCert   # optional
//   basic_auth_users:
//     alice: $2y$10$...                              # bcrypt hash
//
// Every user's hash has the same bcrypt cost, at most 14 (kMaxBcryptCost).
//
// Either section may be left out. File names are taken from the folder of
// the configuration file, so the file and what it names may travel together
// (into a systemd credentials folder, say). The files are read once, at
// start; everything wrong is reported naming the field, and no password hash
// or key ever appears in a message.
#include "BasicAuth.h"
#include "TlsCredentials.h"

#include <QString>

#include <memory>
#include <vector>

struct TWebConfig {
    // Null: plain HTTP.
    std::shared_ptr<const TTlsCredentials> Tls;
    // Empty: no passwords asked for.
    std::vector<TBasicAuthUser> Users;
};

struct TWebConfigResult {
    TWebConfig Config;
    // Empty when the file was taken; otherwise "web config: <field>: <why>".
    QString Error;
    [[nodiscard]] bool Ok() const { return Error.isEmpty(); }
};

[[nodiscard]] TWebConfigResult ReadWebConfig(const QString& Path);
