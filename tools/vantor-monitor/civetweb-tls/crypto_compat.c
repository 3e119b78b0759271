/* Stands in for libcrypto.so in the HTTP server library's eyes: it carries
 * that soname and depends on the real libcrypto.so.3, whose functions lookups
 * through it find. The unversioned name is otherwise a development symlink
 * (libssl-dev), which a machine running the monitor need not have. See
 * ssl_compat.c. */
#include <openssl/crypto.h>

/* One reference to libcrypto, so that the linker keeps the dependency. */
__attribute__((visibility("default"))) unsigned long vantor_civetweb_crypto_version(void) {
    return OpenSSL_version_num();
}
