// Compiled into tzhost and into the unit tests, whose HTTP clients run
// worker threads until the process ends. OpenSSL keeps per-thread state for
// them (the error queue, the random generators). Its exit-time cleanup would
// drop the thread-local keys that hold that state before those threads end,
// and the leak checker would then find the blocks unreachable. Without that
// cleanup the state stays reachable from its threads, as it is, so the leak
// checker needs no suppression for the library: anything of it that is
// really lost, a connection left open say, is reported. The process's end
// frees everything either way. (An object file, not a static library, whose
// unreferenced member the linker would drop.)
#include <openssl/crypto.h>

namespace {
const int openssl_cleanup_off = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}  // namespace
