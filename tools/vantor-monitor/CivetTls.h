#pragma once
// Readies the HTTP server library (civetweb) for TLS on this system.
//
// Debian 12's civetweb loads OpenSSL when a TLS port is opened, by the
// unversioned names libssl.so and libcrypto.so, and expects the OpenSSL 1.1
// interface; against OpenSSL 3 one function is missing and the first TLS
// connection crashes the server. Two small libraries built with the monitor
// (civetweb-tls/) carry those names and fill the gap; they are loaded here,
// from lib/vantor-monitor beside the program's bin/ folder, before the
// first TLS server starts.
#include <QString>

// Once per process; later calls give the first one's answer. False, with
// Error set, when the libraries cannot be loaded or are not taken.
[[nodiscard]] bool PrepareCivetTls(QString& Error);
