// The announcement tests' HTTP client runs worker threads until the process
// ends, and OpenSSL keeps per-thread state for them. Its exit-time cleanup
// would drop the thread-local keys of that state before those threads end,
// and the leak checker would find the blocks unreachable; without it they
// stay reachable and no suppression is needed (as in tzhost).
#include <openssl/crypto.h>

namespace {
const int unit_tests_openssl_cleanup_off = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}  // namespace
