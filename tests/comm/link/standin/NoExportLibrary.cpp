// A loadable library that lacks the transport library's export.
extern "C" int NotTheInterface() { return 1; }
