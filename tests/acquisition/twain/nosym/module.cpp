// A library with the manager's file name but without its entry.
extern "C" __attribute__((visibility("default"))) int NotTheManagerEntry() { return 0; }
