/* Stands in for libssl.so in the HTTP server library's eyes.
 *
 * Debian 12's civetweb loads OpenSSL at run time by the names "libssl.so"
 * and "libcrypto.so" and looks its functions up by name, expecting the
 * OpenSSL 1.1 interface. OpenSSL 3 no longer exports SSL_get_peer_certificate
 * (it became a macro for SSL_get1_peer_certificate, which does the same and
 * also returns a new reference), so the lookup gives a null pointer and the
 * server crashes at the first TLS connection. This library carries the soname
 * libssl.so, depends on the real libssl.so.3 (which lookups through it reach)
 * and adds that one function; once the monitor has loaded it, the server's
 * dlopen("libssl.so") takes it by its soname. */
#include <openssl/ssl.h>

#undef SSL_get_peer_certificate

__attribute__((visibility("default"))) X509* SSL_get_peer_certificate(const SSL* s) {
    return SSL_get1_peer_certificate(s);
}
