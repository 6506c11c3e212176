// Builds MP4 and 3GPP files in memory, box by box: a file type box with its brands, and the path from the movie box
// down to a sample description whose first entry names a codec.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline void put32(Bytes &b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<uint8_t>(v >> s));
}

// A box of the type around the body (its size counted from the body).
inline Bytes box(const char *type, const Bytes &body) {
    Bytes b;
    put32(b, static_cast<uint32_t>(8 + body.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A box whose size field says `size`, whatever its body.
inline Bytes boxWithSize(const char *type, uint32_t size, const Bytes &body = {}) {
    Bytes b;
    put32(b, size);
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// "ftyp": major brand, minor version, then the compatible brands.
inline Bytes ftyp(std::initializer_list<const char *> brands, const char *major = "abcd") {
    Bytes body(major, major + 4);
    put32(body, 0);
    for (const char *brand : brands)
        body.insert(body.end(), brand, brand + 4);
    return box("ftyp", body);
}

// A track: trak/mdia/minf/stbl/stsd with one sample entry of the format.
inline Bytes track(const char *format) {
    Bytes entry;
    put32(entry, 16);
    entry.insert(entry.end(), format, format + 4);
    put32(entry, 0);
    put32(entry, 1);
    Bytes stsd;
    put32(stsd, 0); // version and flags
    put32(stsd, 1); // entry count
    stsd.insert(stsd.end(), entry.begin(), entry.end());
    return box("trak", box("mdia", box("minf", box("stbl", box("stsd", stsd)))));
}

// "mvhd" version 0 with the time scale and duration.
inline Bytes movieHeader(uint32_t timescale, uint32_t duration) {
    Bytes body;
    put32(body, 0);
    put32(body, 0);
    put32(body, 0);
    put32(body, timescale);
    put32(body, duration);
    for (int i = 0; i < 20; ++i)
        put32(body, 0);
    return box("mvhd", body);
}

inline void put64(Bytes &b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
}

// "mvhd" version 1: 64-bit creation and modification times and duration around the 32-bit time scale.
inline Bytes movieHeaderV1(uint32_t timescale, uint64_t duration) {
    Bytes body;
    put32(body, 0x01000000); // version 1, no flags
    put64(body, 0);          // creation
    put64(body, 0);          // modification
    put32(body, timescale);
    put64(body, duration);
    for (int i = 0; i < 20; ++i) // rate, volume, reserved, matrix, pre-defined, next track
        put32(body, 0);
    return box("mvhd", body);
}

// A whole file: the brands, then a movie with a header and one track per format.
inline Bytes movie(std::initializer_list<const char *> brands, std::initializer_list<const char *> formats,
                   uint32_t timescale = 1000, uint32_t duration = 1500) {
    Bytes moov = movieHeader(timescale, duration);
    for (const char *f : formats) {
        Bytes t = track(f);
        moov.insert(moov.end(), t.begin(), t.end());
    }
    return join({ftyp(brands), box("moov", moov)});
}

} // namespace testsupport
