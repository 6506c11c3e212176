// Settings readers by section and name.
//
// Runtime code names its settings through the constants of config_settings.h, whose readers come down to these;
// the name readers serve those and the lookups whose names are built (series members). Readers without a
// section read section "QOR". A missing setting, or one whose text is not a number for the integer readers,
// leaves the default (or reports 1) and records no error: these readers are for the runtime itself, the
// application's readers are the platform entries of core/config_entries.h. While the configuration module is
// down every reader reports its default.
#pragma once

#include <cstdint>

// Size in bytes of the buffer the string readers fill: at most 255 characters and a NUL.
inline constexpr int kConfigStringSize = 256;

// Section read when a reader is given none.
inline constexpr const char *kConfigDefaultSection = "QOR";

// The setting as an integer, or the default when it is missing or does not parse.
int32_t configGetIntDefault(const char *key, int32_t defaultValue);
int32_t configGetIntDefault(const char *section, const char *key, int32_t defaultValue);

// The low byte of the setting's integer value (so "256" reads false), or the default.
bool configGetBoolDefault(const char *key, bool defaultValue);
bool configGetBoolDefault(const char *section, const char *key, bool defaultValue);

// 0 and *out set when the setting exists and parses, else 1 and *out unchanged.
int32_t configGetInt(const char *key, int32_t *out);
int32_t configGetInt(const char *section, const char *key, int32_t *out);

// 0 and the value copied into out (kConfigStringSize bytes, always terminated) when the setting exists,
// else 1 and out unchanged.
int32_t configGetString(const char *key, char *out);
int32_t configGetString(const char *section, const char *key, char *out);

// Try the first section, then the second: 0 when either holds the setting (and, for the integer reader,
// it parses), else 1.
int32_t configGetIntFirstOf(const char *firstSection, const char *secondSection, const char *key, int32_t *out);
int32_t configGetStringFirstOf(const char *firstSection, const char *secondSection, const char *key, char *out);

// Integer reading of a setting's text: leading white space is skipped; a text beginning with "true" or "on"
// (any case) reads 1, one beginning with "false" or "off" reads 0; anything else is read as a "%i" integer
// (decimal, 0x hexadecimal or 0 octal, optionally signed). Returns false, leaving *out unchanged, when
// nothing converts.
bool configParseInt(const char *text, int32_t *out);
