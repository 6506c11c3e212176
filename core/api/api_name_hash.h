// The runtime's name hash: djb2 (start 5381, times 33 plus each byte, 32-bit wrap-around), with A-Z folded to
// lower case for configuration names, extension names and open-file paths; the plain form hashes texts the
// device reports.
#pragma once

#include <cstdint>

inline constexpr uint32_t kNameHashStart = 5381;

constexpr uint32_t nameHashFolded(const char *text) {
    uint32_t hash = kNameHashStart;
    for (; *text != '\0'; ++text) {
        uint32_t c = static_cast<uint8_t>(*text);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        hash = hash * 33u + c;
    }
    return hash;
}

constexpr uint32_t nameHashPlain(const char *text) {
    uint32_t hash = kNameHashStart;
    for (; *text != '\0'; ++text)
        hash = hash * 33u + static_cast<uint8_t>(*text);
    return hash;
}
