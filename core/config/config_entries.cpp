/*
 * Serves stored settings to C callers as integers or text. Each entry checks that the module is
 * up, then that its pointers are non-null; the name forms hash section and key, then share one
 * lookup with the hash forms. A failure returns 1 and leaves its reason with configErrorRecord,
 * except while the module is down, when nothing is recorded.
 */
#include "core/config/config_entries.h"

#include "core/config/config_read.h"
#include "core/config/config_seams.h"
#include "core/config/config_store.h"
#include "core/config/config_text.h"

namespace {

enum ConfigError : int32_t {
    kConfigErrorBadParameter = 1,
    kConfigErrorNotFound = 4,
    kConfigErrorFailed = 6,
};

int32_t getIntByHash(uint32_t hash, int32_t *out) {
    // Looked up first so that a missing setting records error 4 and a present one that does not
    // read as an integer records 6.
    const char *value = configStoreFind(configStore(), hash);
    if (value == nullptr) {
        configErrorRecord(kConfigErrorNotFound, 0);
        return 1;
    }
    if (!configStoreReadInt(configStore(), hash, out)) {
        configErrorRecord(kConfigErrorFailed, 2);
        return 1;
    }
    return 0;
}

int32_t getStringByHash(uint32_t hash, char *out) {
    const char *value = configStoreFind(configStore(), hash);
    if (value == nullptr) {
        configErrorRecord(kConfigErrorNotFound, 0);
        return 1;
    }
    ConfigSpan span{value, 0};
    while (value[span.length] != '\0')
        ++span.length;
    // No entry takes a buffer size, so this fixed limit is the only bound: out must have room for
    // kConfigStringSize bytes.
    configSpanCopy(span, out, kConfigStringSize);
    return 0;
}

} // namespace

extern "C" {

int32_t qorConfigGetInt(const char *section, const char *key, int32_t *out) {
    if (!configModuleIsUp())
        return 1;
    if (section == nullptr || key == nullptr || out == nullptr) {
        configErrorRecord(kConfigErrorBadParameter, 1);
        return 1;
    }
    return getIntByHash(configSettingHash(section, key), out);
}

int32_t qorConfigGetIntByHash(uint32_t hash, int32_t *out) {
    if (!configModuleIsUp())
        return 1;
    // Any hash is accepted, 0 included; one that matches no setting ends as error 4.
    if (out == nullptr) {
        configErrorRecord(kConfigErrorBadParameter, 1);
        return 1;
    }
    return getIntByHash(hash, out);
}

int32_t qorConfigGetString(const char *section, const char *key, char *out) {
    if (!configModuleIsUp())
        return 1;
    if (section == nullptr || key == nullptr || out == nullptr) {
        configErrorRecord(kConfigErrorBadParameter, 2);
        return 1;
    }
    return getStringByHash(configSettingHash(section, key), out);
}

int32_t qorConfigGetStringByHash(uint32_t hash, char *out) {
    if (!configModuleIsUp())
        return 1;
    if (out == nullptr) {
        configErrorRecord(kConfigErrorBadParameter, 2);
        return 1;
    }
    return getStringByHash(hash, out);
}

} // extern "C"
