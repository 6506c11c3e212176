#pragma once

// The fibre module: a pool of three fibre records, of which the runtime only ever makes the main one.

#include <cstdint>

constexpr int32_t kFibrePoolSize = 3;

struct FibreRecord {
    void *buffer = nullptr;
    intptr_t value = 0;
    uint8_t ownsBuffer = 0;
    uint8_t ownsRecord = 0;
};

struct FibreState {
    uint8_t used[kFibrePoolSize] = {};
    FibreRecord records[kFibrePoolSize];
    int32_t start = 0;
    FibreRecord *current = nullptr;
    FibreRecord *main = nullptr;
};

int32_t fibreModuleStart();
void fibreModuleStop();
const FibreState &fibreState();
