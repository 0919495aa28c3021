// A module that loads but offers no createRenderSystem: the engine must fail
// start-up cleanly with it.
extern "C" __attribute__((visibility("default"))) int refrenderBrokenModule() { return 1; }
