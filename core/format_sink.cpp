/*
 * Gives the formatter and the scanner one character cursor over either zero-terminated text or a
 * buffer with a limit, with room for one pushed-back character.
 */
#include "core/format_sink.h"

FormatSink formatSinkText(char* buffer) { return FormatSink{buffer, 0, 0, kFormatSinkText, -1}; }

FormatSink formatSinkBounded(char* buffer, uint32_t limit) {
    return FormatSink{buffer, limit, 0, kFormatSinkBounded, -1};
}

FormatSink formatSinkSource(const char* text) {
    // The scanner only reads through the cursor; the field is shared with the formatter's writes.
    return FormatSink{const_cast<char*>(text), 0, 0, kFormatSinkText, -1};
}

bool formatSinkFull(const FormatSink* sink) {
    return sink->kind == kFormatSinkBounded && static_cast<uint32_t>(sink->count) >= sink->limit;
}

// Characters past the limit are dropped and not counted, so count is what was stored.
void formatSinkPut(FormatSink* sink, int c) {
    if (formatSinkFull(sink)) {
        return;
    }
    *sink->cursor++ = static_cast<char>(c);
    ++sink->count;
}

// At the end the cursor stays put, so further calls return -1 again.
int formatSinkGet(FormatSink* sink) {
    if (sink->pushedBack >= 0) {
        int c = sink->pushedBack;
        sink->pushedBack = -1;
        return c;
    }
    if (sink->kind == kFormatSinkBounded) {
        if (static_cast<uint32_t>(sink->count) >= sink->limit) {
            return -1;
        }
    } else if (*sink->cursor == '\0') {
        return -1;
    }
    ++sink->count;
    return static_cast<unsigned char>(*sink->cursor++);
}

void formatSinkUnget(FormatSink* sink, int c) {
    if (c >= 0) {
        sink->pushedBack = c;
    }
}

// After three reads and one unget, count is still 3 and this returns 2.
int32_t formatSinkConsumed(const FormatSink* sink) { return sink->count - (sink->pushedBack >= 0 ? 1 : 0); }
