// Path utilities of the virtual file system: plain functions on NUL-terminated 8-bit text in the caller's
// buffers, with `/` or `\` between parts and an optional drive prefix such as "ram://".
#pragma once

#include <cstdint>

constexpr int32_t kVfsPathBufferSize = 260;   // work buffers for checked paths
constexpr int32_t kVfsBaseNameSize = 256;     // output of pathBaseName
constexpr int32_t kVfsMaxRawPathLength = 255; // "raw://" paths
constexpr int32_t kVfsMaxPathLength = 259;    // every other path

// The path cut at its last separator, with separators directly before that one dropped too (never the first
// character); empty when there is no separator. output may be path itself. Returns output.
// 'ram://a/b.txt' gives 'ram://a', 'ram://b.txt' gives 'ram:'.
char* pathDirectoryPart(const char* path, char* output);

// The text after the last '.' of the whole path (so 'a.b/c' gives 'b/c'); empty when there is no dot or the
// path ends in one. output must hold as many bytes as path. Returns output.
char* pathExtension(const char* path, char* output);

// The part after the last separator, at most 255 characters, into a kVfsBaseNameSize buffer; without
// keepExtension cut at its first '.' ('a.tar.gz' gives 'a'). Returns output.
char* pathBaseName(const char* path, char* output, bool keepExtension);

// True when the path contains "://".
bool pathHasScheme(const char* path);

// Appends part to the text in buffer (of bufferSize bytes) with exactly one separator between them, bounded by
// the buffer. A buffer already holding bufferSize - 1 characters is only terminated.
void pathJoin(char* buffer, const char* part, int32_t bufferSize);

// Normalises the text after the first "://" (the whole text when there is none) in place: `\` becomes `/`,
// "." parts go, runs of `/` become one, "x/.." pairs fold away (never a ".." part itself, nor a drive-letter
// part such as "C:"), trailing blanks, control characters 9-13 and `/` go; an unprefixed result that ends up
// empty becomes "/" for a text that began with `/`, else ".".
void pathNormalise(char* path);

// Removes everything up to and including the first "://", in place.
void pathStripScheme(char* path);

// pathNormalise, then leading '/' characters removed while more text follows ('/a/b' gives 'a/b').
void vfsNormalisePath(char* path);

// Checks a path for the file system and returns true when it FAILED: a null path records error 1 (severe) on
// errorDevice; a "raw://" path (compared case-sensitively) longer than 255 characters, or another path longer
// than 259, records error 11. With a work buffer (kVfsPathBufferSize bytes) the path is copied into it and,
// unless it is a "raw://" path, normalised with vfsNormalisePath.
bool vfsCheckPath(char* workBuffer, const char* path, uint32_t errorDevice);
