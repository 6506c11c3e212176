// A check the configuration fuzz targets share: the store's pool of strings agrees with its index.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/config/config_index.h"
#include "core/config/config_store.h"

// Ends the target unless every string of the pool stands there once and the index finds it at its own offset;
// gives how many strings the pool holds.
inline size_t checkPoolStrings(const ConfigStore *store) {
    std::set<std::string> strings;
    for (int32_t offset = 0; offset < store->poolLength;) {
        const char *text = store->pool + offset;
        size_t length = std::strlen(text);
        if (!strings.insert(text).second ||
            configIndexFindString(store, text, length, configValueHash(text, length)) != offset)
            std::abort();
        offset += static_cast<int32_t>(length) + 1;
    }
    return strings.size();
}
