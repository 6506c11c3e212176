/*
 * Adapts the UTF-8 conversions to callers that carry addresses as integers, by casting only; null
 * and size checks happen in the conversions.
 */
#include "core/text/str_data_type_wrapper.h"

#include "core/text/str_convert.h"

rt::HString apiDataTypeStringFromUtf8(intptr_t address) {
    return convUtf8ToPlatformString(reinterpret_cast<const char *>(address));
}

void apiDataTypeCopyToUtf8(intptr_t destination, int32_t size, HSTRING text) {
    convStringToUtf8Buffer(reinterpret_cast<char *>(destination), size, text);
}

intptr_t apiDataTypeNewUtf8(HSTRING text) { return reinterpret_cast<intptr_t>(convPlatformStringToUtf8(text)); }
