// A library without ext_main, for the loader's tests.
extern "C" __attribute__((visibility("default"))) int not_an_entry(void) {
    return 1;
}
