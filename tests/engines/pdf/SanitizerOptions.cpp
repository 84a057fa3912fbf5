// The browser engine frees some of its own objects through a base whose size differs from the
// allocated one. Its allocator accepts that; AddressSanitizer reports it and stops the
// program. The report is about the engine's code, never ours, so this program alone lets it
// pass. Options given in ASAN_OPTIONS are read after these and still apply.
extern "C" const char *__asan_default_options();

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
