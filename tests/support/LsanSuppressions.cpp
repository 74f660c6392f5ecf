// Leaks inside third-party libraries the tests load (glib, GStreamer, fontconfig, Qt's own caches) are not
// Tevaro's; LeakSanitizer asks every test program for this list, so plain ctest runs need no environment.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n"
           "leak:libQt6\n"
           "leak:libglib\n"
           "leak:libgobject\n"
           "leak:libgstreamer\n"
           // GStreamer's SRT plugin, loaded when a test process scans the plugins itself.
           "leak:libsrt\n";
}
