// The static operations of the runtime class qorAPIDataTypeWrapper, which hands the runtime's UTF-8
// conversions to the front end. Native addresses travel as pointer-sized integers. The runtime class
// adds the exception-to-error-result wrapper; these functions may raise platform exceptions.
#pragma once

#include <cstdint>

#include "platform/rt/string.h"

// StringFromUtf8: the UTF-8 text at `address` as a new runtime string (null for address 0).
rt::HString apiDataTypeStringFromUtf8(intptr_t address);
// CopyToUtf8: writes the string's UTF-8 form into the `size`-byte buffer at `destination`.
void apiDataTypeCopyToUtf8(intptr_t destination, int32_t size, HSTRING text);
// NewUtf8: the address of a new UTF-8 array owned by the caller (released with delete[]); 0 for an empty
// string.
intptr_t apiDataTypeNewUtf8(HSTRING text);
