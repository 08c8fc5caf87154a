// Fontconfig keeps a cache for the life of the process, which Qt's font database loads and the
// leak checker takes for a leak; nothing of ours is suppressed.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
