// A shared library that is not the vision plug-in: it lacks the create
// function the loader looks for.
extern "C" __attribute__((visibility("default"))) int iev_Library_version() { return 1; }
