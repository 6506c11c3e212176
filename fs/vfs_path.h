// The virtual file system's path normalisation; the other path texts are core/text/str_path.h's.
#pragma once

#include <cstddef>

#include "core/text/str_path.h"

// Normalises the text after the first "://" in place: separators, "." and ".." segments, runs of '/',
// trailing blanks and separators.
char *pathNormalise(char *path);
