#include "core/text/str_format_sink.h"

FormatSink formatSinkText(char *buffer) { return FormatSink{buffer, 0, 0, kFormatSinkText, -1}; }

FormatSink formatSinkBounded(char *buffer, uint32_t limit) {
    return FormatSink{buffer, limit, 0, kFormatSinkBounded, -1};
}

FormatSink formatSinkSource(const char *text) {
    // The scanner only reads through the cursor; the field is shared with the formatter's writes.
    return FormatSink{const_cast<char *>(text), 0, 0, kFormatSinkText, -1};
}
