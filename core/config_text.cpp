/*
 * Copies line pieces into fixed buffers with a closing NUL, and compares texts with a-z folded to
 * A-Z.
 */
#include "core/config_text.h"

void configSpanCopy(ConfigSpan span, char* out, size_t size) {
    if (size == 0) return;
    size_t n = span.length < size - 1 ? span.length : size - 1;
    for (size_t i = 0; i < n; ++i) out[i] = span.text[i];
    out[n] = '\0';
}

bool configEqualNoCase(const char* a, const char* b) {
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; };
    for (;; ++a, ++b) {
        unsigned char x = fold(static_cast<unsigned char>(*a));
        unsigned char y = fold(static_cast<unsigned char>(*b));
        if (x != y) return false;
        // Both texts end here together; a shorter text already differs at its NUL, so neither is
        // read past its end.
        if (x == 0) return true;
    }
}
