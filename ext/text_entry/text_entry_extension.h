// The qorOSReadString extension: the application asks the user for a line of text through the front end's
// text-entry object and waits, yielding, for the answer.
#pragma once

#include <cstdint>

#include "core/ext/ext_registry.h"
#include "qor/services.h"

namespace text_entry {

constexpr uint32_t kOSReadStringHash = extNameHash("qorOSReadString");
constexpr int32_t kAnswerBufferSize = QOR_OSREADSTRING_ANSWER_SIZE;
// How long each yield of the wait lasts: long enough that the yield really waits (a shorter one right after
// another returns at once), short enough that the answer is taken soon after it comes.
constexpr int32_t kAnswerPollMs = 10;

extern void *const kOSReadStringMembers[QOR_OSREADSTRING_MEMBER_COUNT];

} // namespace text_entry

extern "C" {
const char *qorOSReadStringRead(const char *prompt, int32_t flags);
const char *qorOSReadStringReadWithDefault(const char *prompt, const char *defaultText, int32_t flags);
}
