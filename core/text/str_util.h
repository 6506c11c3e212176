// Memory and string helpers on NUL-terminated 8-bit text. Comparisons treat bytes as unsigned.
#pragma once

#include <cstddef>

int memZero(void *buffer, size_t n); // returns 0
int memCompare(const void *a, const void *b, size_t n);
void *memMove(void *dst, const void *src, size_t n);
void *memFill(void *buffer, int value, size_t n);
void *memCopy(void *dst, const void *src, size_t n); // areas must not overlap

char *strConcat(char *dst, const char *src);
char *strCopy(char *dst, const char *src);
// Appends at most n characters and always terminates.
char *strConcatN(char *dst, const char *src, size_t n);
// Appends into a buffer of `size` bytes keeping room for the NUL; appends nothing when the existing text
// already has size - 1 characters or more. Returns the existing length (at most size) plus the length
// of src: the length it tried to create.
size_t strConcatBounded(char *dst, const char *src, size_t size);
// Copies at most size - 1 characters and terminates (nothing for size 0); returns the length of src.
size_t strCopyBounded(char *dst, const char *src, size_t size);
// Copies at most n bytes, stops after the NUL and zero-fills the rest. Not terminated when src has n
// characters or more.
char *strCopyN(char *dst, const char *src, size_t n);

int strCompare(const char *a, const char *b);
int strCompareN(const char *a, const char *b, size_t n);
int strCompareNoCase(const char *a, const char *b); // folds a-z to A-Z
int strCompareNoCaseN(const char *a, const char *b, size_t n);

size_t strLength(const char *s);
size_t strLengthN(const char *s, size_t n);
size_t strLengthWide(const char16_t *s);

// First or last occurrence of a byte; searching for 0 gives null.
const char *strFindChar(const char *s, int c);
char *strFindChar(char *s, int c);
const char *strFindLastChar(const char *s, int c);
char *strFindLastChar(char *s, int c);
// First occurrence of `pattern`; null when `s` is empty (even for an empty pattern); an empty pattern in a
// non-empty text gives the text.
const char *strFindString(const char *s, const char *pattern);
char *strFindString(char *s, const char *pattern);

int strCharToLower(int c);
int strCharToUpper(int c);
