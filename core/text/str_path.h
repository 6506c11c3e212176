// Path texts: 8-bit text with `/` (or `\`) between parts; the buffers are the caller's.
#pragma once

#include <cstddef>

// Copies the path and cuts it at its last separator, also dropping separators directly before that one
// (never the first character); no separator gives the empty text. Output may be the input buffer.
char *pathDirectoryPart(const char *path, char *output);
// The text after the last '.', without it; empty when there is none, the path ends in '.', or the path is
// shorter than two characters. The whole path is searched, so 'a.b/c' gives 'b/c'.
char *pathExtension(const char *path, char *output);
// The part after the last separator (at most 255 characters, output of 256 bytes); without keepExtension
// it is cut at its first '.'.
char *pathBaseName(const char *path, char *output, bool keepExtension);
bool pathHasScheme(const char *path);
// Appends `part` to the text in `buffer` (of `size` bytes) with one separator between them.
char *pathJoin(char *buffer, const char *part, size_t size);
// Removes everything up to and including the first "://".
char *pathStripScheme(char *path);
