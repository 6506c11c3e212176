/*
 * Copies a piece of a line into a fixed buffer, leaving the buffer untouched when its size is 0,
 * and compares texts without regard to ASCII case.
 */
#include "core/config/config_text.h"

#include "core/text/str_util.h"

void configSpanCopy(ConfigSpan span, char *out, size_t size) {
    if (size == 0)
        return;
    size_t n = span.length < size - 1 ? span.length : size - 1;
    for (size_t i = 0; i < n; ++i)
        out[i] = span.text[i];
    out[n] = '\0';
}

bool configEqualNoCase(const char *a, const char *b) { return strCompareNoCase(a, b) == 0; }
