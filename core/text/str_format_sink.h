// The sink that the runtime's printf- and scanf-style engines write to or read from. Each entry point
// builds one on its own stack, so the engines keep no state between calls and take no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

enum FormatSinkKind : int32_t {
    kFormatSinkText = 1,    // write without limit; read until the NUL
    kFormatSinkBounded = 2, // a buffer of `limit` bytes
};

struct FormatSink {
    char *cursor;       // next byte to write (formatter) or to read (scanner)
    uint32_t limit;     // bounded kind: the buffer size in bytes
    int32_t count;      // bytes written, or read from the source, so far
    int32_t kind;       // FormatSinkKind
    int32_t pushedBack; // scanner only: one character given back to the source, -1 when none
};

// A sink that writes into `buffer` without limit.
FormatSink formatSinkText(char *buffer);
// A sink that writes at most `limit` bytes into `buffer` (or reads at most `limit` bytes from it).
FormatSink formatSinkBounded(char *buffer, uint32_t limit);
// A sink that reads the NUL-terminated `text`. The scanner never writes through its cursor.
FormatSink formatSinkSource(const char *text);

// Writes one byte; a bounded sink drops (and does not count) bytes once `count` reaches `limit`.
// Inline: the engines call these once per character.
inline bool formatSinkFull(const FormatSink *sink) {
    return sink->kind == kFormatSinkBounded && static_cast<uint32_t>(sink->count) >= sink->limit;
}
inline void formatSinkPut(FormatSink *sink, int c) {
    if (formatSinkFull(sink)) {
        return;
    }
    *sink->cursor++ = static_cast<char>(c);
    ++sink->count;
}

// Bytes that a write of n bytes keeps: all of them, or on a bounded sink what is left below `limit`.
inline size_t formatSinkRoom(const FormatSink *sink, size_t n) {
    if (sink->kind != kFormatSinkBounded)
        return n;
    const uint32_t used = static_cast<uint32_t>(sink->count);
    const size_t room = used >= sink->limit ? 0 : sink->limit - used;
    return n < room ? n : room;
}
// Writes n bytes of text, as n formatSinkPut calls would.
inline void formatSinkWrite(FormatSink *sink, const char *text, size_t n) {
    n = formatSinkRoom(sink, n);
    std::memcpy(sink->cursor, text, n);
    sink->cursor += n;
    sink->count += static_cast<int32_t>(n);
}
// Writes the byte c n times, as n formatSinkPut calls would.
inline void formatSinkRepeat(FormatSink *sink, int c, size_t n) {
    n = formatSinkRoom(sink, n);
    std::memset(sink->cursor, c, n);
    sink->cursor += n;
    sink->count += static_cast<int32_t>(n);
}

// Reads one byte (0-255), or -1 at the end of the source. A pushed-back character comes first.
inline int formatSinkGet(FormatSink *sink) {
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
// Gives one character back to the source; -1 (end of input) gives nothing back.
inline void formatSinkUnget(FormatSink *sink, int c) {
    if (c >= 0) {
        sink->pushedBack = c;
    }
}
// Characters taken from the source and not given back.
inline int32_t formatSinkConsumed(const FormatSink *sink) { return sink->count - (sink->pushedBack >= 0 ? 1 : 0); }
