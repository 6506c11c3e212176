#pragma once
// Win32 paths on a POSIX file system: conversion of UTF-16 paths with `\` or `/` separators to native
// UTF-8 paths, and the case-insensitive lookup that the platform's file system gives: the exact path first,
// then, part by part, a directory entry whose name equals the wanted one with case folded.

#include <dirent.h>

#include <string>
#include <string_view>

#include "platform/win32/win32_types.h"

namespace qor::win32 {

// The native form of a Win32 path: UTF-8, every `\` turned into `/`. Fails with ERROR_INVALID_PARAMETER
// for a null path, ERROR_PATH_NOT_FOUND for an empty one, ERROR_INVALID_NAME for unpaired surrogates or a
// character that no Win32 file name may hold (control characters, `*?"<>|`) and, when allowWildcards is
// set, accepts `*` and `?` in the last part.
bool nativePathFromWide(LPCWSTR path, std::string &out, DWORD &error, bool allowWildcards = false);

// UTF-8 to UTF-16 and back under the shared decoder's fail rule: false for ill-formed input (overlong
// forms, encoded or unpaired surrogates, values above U+10FFFF, truncation; see platform/text/utf8.h).
bool utf16FromUtf8(std::string_view in, std::u16string &out);
bool utf8FromUtf16(std::u16string_view in, std::string &out);

// Simple case folding of one code point (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic).
char32_t foldCase(char32_t c) noexcept;

// Whether two UTF-8 names are equal with case folded; malformed UTF-8 compares byte for byte.
bool namesEqualIgnoringCase(std::string_view a, std::string_view b) noexcept;

// Win32 name matching of one name against a pattern with `*` and `?`, case folded; a malformed name or
// pattern matches nothing.
bool nameMatchesPattern(std::string_view name, std::string_view pattern) noexcept;

// The byte-wise smallest entry of an open directory whose name equals want with case folded; empty when
// none. Reads the directory from where it stands.
std::string foldedEntryOf(DIR *dir, const std::string &want);

// The path as it exists on disk: the path itself when it exists; otherwise each part that does not exist
// under its exact name is replaced by the entry of its directory that equals it with case folded (the
// byte-wise smallest when several do). From the first part that has no match on, the rest is kept as
// given, so the result names what a create would make.
std::string resolvePathIgnoringCase(const std::string &path);

// How the case-folding lookup sees the files: whether an entry exists under its exact name (a last link need
// not lead anywhere), and the entry of a directory ("" for the starting one) that equals a name with case
// folded (the byte-wise smallest; empty when none).
class FoldLookup {
public:
    virtual ~FoldLookup() = default;
    virtual bool exists(const std::string &path) const = 0;
    virtual std::string foldedEntry(const std::string &dir, const std::string &want) const = 0;
};

// The lookup of resolvePathIgnoringCase over any view of the files: lookups confined to a folder
// (path_beneath.h) take the same rule through their own view.
std::string resolveIgnoringCase(const std::string &path, const FoldLookup &lookup);

} // namespace qor::win32
