// Leak-checker defaults for tzhost (read by the sanitizer
// runtime when it starts; unused in builds without it).
//
// OpenSSL keeps per-thread state (error queue, random generators) for the
// HTTP client's worker threads, which run until the process ends. OpenSSL's
// own exit-time cleanup drops the thread-local keys of that state before
// those threads end, so the leak checker finds the per-thread blocks
// unreachable. Nothing of ours is allocated through OpenSSL.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
