// A module without the host's entry function.
extern "C" int SomethingElse(void) { return 1; }
