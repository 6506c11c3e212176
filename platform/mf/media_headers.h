// What the headers of compressed media files say about their length, for the formats the Media Engine stand-in
// plays without decoding (AAC in ADTS frames, MP4 and 3GPP files) and for the host's fake video player. Plain
// parsers over bytes: nothing is read past `size`, sizes are unsigned, positions 64-bit, box nesting is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace mf_headers {

constexpr int kMaxBoxDepth = 16;

// ADTS frames from offset 0 (one at least): the sum of their 1024-sample blocks over the first frame's rate.
bool adtsDurationSeconds(const uint8_t *data, size_t size, double *seconds);
// An "ftyp" box first, then the movie header ("moov"/"mvhd", version 0 or 1): its duration over its time scale.
bool mp4DurationSeconds(const uint8_t *data, size_t size, double *seconds);

enum class Kind { Unknown, Adts, Mp4 };
// Which of the two a file's bytes are, and its length in seconds.
Kind probe(const uint8_t *data, size_t size, double *seconds);
// The same for a file on disk (read up to kMaxProbeBytes).
constexpr size_t kMaxProbeBytes = size_t(64) << 20;
Kind probeFile(const std::string &path, double *seconds);

} // namespace mf_headers
