// OpenSSL keeps per-thread state (the error queue, the random generators)
// for the HTTP client's worker threads, which run until the process ends.
// Its exit-time cleanup would drop the thread-local keys that hold that
// state before those threads end, and the leak checker would then find the
// blocks unreachable. Without that cleanup the state stays reachable from
// its threads, as it is, so the leak checker needs no suppression for the
// library: anything of it that is really lost, a connection left open say,
// is reported. The process's end frees everything either way.
#include <openssl/crypto.h>

namespace {
const int tzhost_openssl_cleanup_off = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}  // namespace
