// Platform entries of the configuration device (399-402; 397 and 398 are the shared error entries of
// core/api/api_errors.h).
#pragma once

#include <cstdint>

extern "C" {

// 399: 0 and the setting as an integer; 1 on failure.
int32_t qorConfigGetInt(const char *section, const char *key, int32_t *out);
// 400: as 399 with the setting's hash.
int32_t qorConfigGetIntByHash(uint32_t hash, int32_t *out);
// 401: 0 and the value in out (256 bytes: at most 255 characters and a NUL); 1 on failure.
int32_t qorConfigGetString(const char *section, const char *key, char *out);
// 402: as 401 with the setting's hash.
int32_t qorConfigGetStringByHash(uint32_t hash, char *out);
}
