// The packaging marker that identifies this plug-in as one of the host's stock objects. On ELF
// it is a section of its own; Windows builds carry the same JSON as a resource (zel.world.rc).
#include <array>
#include <cstddef>

namespace {

constexpr char marker_json[] = R"({"r52factoryexternal":"yes"})";

// The JSON alone, without the string's terminating NUL.
constexpr std::array<char, sizeof(marker_json) - 1> marker_bytes() {
    std::array<char, sizeof(marker_json) - 1> bytes{};
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = marker_json[i];
    return bytes;
}

// clang's AddressSanitizer pads globals with a redzone inside their section, which would put
// NULs after the JSON; the marker is never read by code, so it needs no checking.
#if defined(__clang__)
#define KOV_MARKER_UNPADDED [[clang::no_sanitize("address")]]
#else
#define KOV_MARKER_UNPADDED
#endif

// Nothing refers to it: `used` keeps the compiler from dropping it and `retain` the linker.
KOV_MARKER_UNPADDED [[gnu::section(".R52OBJECTPROPERTIES"), gnu::used,
                      gnu::retain]] constexpr std::array<char, sizeof(marker_json) - 1>
    r52_object_properties = marker_bytes();

}  // namespace
