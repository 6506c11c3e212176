// Lengths from ADTS frame headers and from the MP4 movie header.
#include "platform/mf/media_headers.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace mf_headers {

namespace {

// A zero marks an index with no usable rate; adtsFrame refuses those, so adtsDurationSeconds never
// divides by zero.
constexpr uint32_t kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350,  0,     0,     0};

uint32_t be32(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
uint64_t be64(const uint8_t *p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }

// One ADTS header at p (7 bytes at least): its frame length, rate index and block count; false when it is none.
bool adtsFrame(const uint8_t *p, size_t left, uint32_t *length, uint32_t *rateIndex, uint32_t *blocks) {
    // The mask 0xF6 skips the two bits of the second byte that may vary, the MPEG version and the
    // checksum flag: 0xF1 and 0xF9 pass, while 0xFB, an MP3 header, gives 0xF2 and fails.
    if (left < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return false;
    *rateIndex = (p[2] >> 2) & 0x0F;
    *length = ((uint32_t(p[3]) & 0x03) << 11) | (uint32_t(p[4]) << 3) | (uint32_t(p[5]) >> 5);
    *blocks = (p[6] & 0x03) + 1u;
    // A length below the 7 header bytes is refused, so the loop in adtsDurationSeconds moves
    // forward on every pass.
    return kAdtsRates[*rateIndex] != 0 && *length >= 7;
}

// One walk over a file's boxes; the nested calls of boxes() share these fields, and `found` ends
// the loops at every depth.
struct BoxWalk {
    const uint8_t *data;
    size_t size;
    bool sawFtyp = false;
    bool found = false;
    double seconds = 0;

    // Reads the boxes in [from, end); false on a malformed box.
    bool boxes(uint64_t from, uint64_t end, int depth) {
        if (depth > kMaxBoxDepth)
            return false;
        uint64_t at = from;
        while (at < end && !found) {
            // Compared by subtraction, as `at` never passes `end`; a sum with a huge box size
            // could wrap.
            if (end - at < 8)
                return false;
            uint64_t boxSize = be32(data + at);
            const uint8_t *type = data + at + 4;
            uint64_t header = 8;
            // Size 1 means that a 64-bit size follows the type, making the header 16 bytes; size 0
            // means that the box runs to the end of its enclosing range.
            if (boxSize == 1) {
                if (end - at < 16)
                    return false;
                boxSize = be64(data + at + 8);
                header = 16;
            } else if (boxSize == 0) {
                boxSize = end - at;
            }
            // Keeps the body inside the range and the step at least 8 bytes, so the walk ends.
            if (boxSize < header || boxSize > end - at)
                return false;
            const uint64_t bodyStart = at + header;
            const uint64_t boxEnd = at + boxSize;
            if (depth == 0 && !sawFtyp) {
                if (std::memcmp(type, "ftyp", 4) != 0)
                    return false;
                sawFtyp = true;
            } else if (std::memcmp(type, "moov", 4) == 0) {
                if (!boxes(bodyStart, boxEnd, depth + 1))
                    return false;
            } else if (std::memcmp(type, "mvhd", 4) == 0) {
                return movieHeader(bodyStart, boxEnd);
            }
            at = boxEnd;
        }
        // Also reached when no movie header turned up, hence the separate look at `found` in
        // mp4DurationSeconds.
        return true;
    }

    bool movieHeader(uint64_t at, uint64_t end) {
        if (end - at < 4)
            return false;
        const uint8_t version = data[at];
        uint64_t timescale = 0;
        uint64_t duration = 0;
        if (version == 1) {
            // Version 1 has 4 bytes of version and flags, two 8-byte times, the timescale at 20
            // and an 8-byte duration at 24.
            if (end - at < 4 + 8 + 8 + 4 + 8)
                return false;
            timescale = be32(data + at + 20);
            duration = be64(data + at + 24);
        } else {
            if (end - at < 4 + 4 + 4 + 4 + 4)
                return false;
            timescale = be32(data + at + 12);
            duration = be32(data + at + 16);
        }
        // A duration of all ones means unknown by the format.
        if (timescale == 0 || duration == UINT64_MAX || (version == 0 && duration == 0xFFFFFFFFu))
            return false;
        // A timescale of 1000 and a duration of 2500 give 2.5 seconds.
        seconds = static_cast<double>(duration) / static_cast<double>(timescale);
        found = true;
        return true;
    }
};

} // namespace

bool adtsDurationSeconds(const uint8_t *data, size_t size, double *seconds) {
    uint32_t length = 0, rateIndex = 0, blocks = 0;
    if (data == nullptr || !adtsFrame(data, size, &length, &rateIndex, &blocks))
        return false;
    // The first frame's rate holds for the whole stream, though the loop overwrites rateIndex.
    const uint32_t rate = kAdtsRates[rateIndex];
    uint64_t samples = 0;
    size_t at = 0;
    while (adtsFrame(data + at, size - at, &length, &rateIndex, &blocks)) {
        // Each block holds 1024 samples: 43 single-block frames at 44100 Hz make 44032 samples,
        // about 0.998 seconds.
        samples += 1024u * blocks;
        if (length > size - at)
            break; // the last frame is cut short: it counts, nothing follows
        at += length;
    }
    *seconds = static_cast<double>(samples) / rate;
    return true;
}

bool mp4DurationSeconds(const uint8_t *data, size_t size, double *seconds) {
    if (data == nullptr)
        return false;
    BoxWalk walk{data, size};
    if (!walk.boxes(0, size, 0) || !walk.found)
        return false;
    *seconds = walk.seconds;
    return true;
}

Kind probe(const uint8_t *data, size_t size, double *seconds) {
    // Data marked as MP4 is never tried as ADTS, even when its boxes yield no length.
    if (size >= 8 && std::memcmp(data + 4, "ftyp", 4) == 0)
        return mp4DurationSeconds(data, size, seconds) ? Kind::Mp4 : Kind::Unknown;
    if (adtsDurationSeconds(data, size, seconds))
        return Kind::Adts;
    return Kind::Unknown;
}

Kind probeFile(const std::string &path, double *seconds) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return Kind::Unknown;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n = 0;
    // The limit is tested before each read, so the buffer may pass it by less than one chunk; a
    // read error ends the loop just as the file's end does.
    while (bytes.size() < kMaxProbeBytes && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return probe(bytes.data(), bytes.size(), seconds);
}

} // namespace mf_headers
