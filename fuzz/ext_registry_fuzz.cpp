// Arbitrary registrations and lookups: sizes and lengths from the input, tables of exactly the size given.
// Every lookup either copies bytes of the registered table (never more than it holds) or fails. No thread
// state: the errors are not recorded, the paths that record them still run.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ext/ext_entries.h"
#include "core/ext/ext_registry.h"
#include "core/memory/memory_loader_heap.h"

namespace {

const char *const kNames[] = {"FuzzA", "fuzza", "FuzzB", "qorVFS", "Compass", "qorNone"};

int32_t read32(const uint8_t *&p, const uint8_t *end) {
    int32_t v = 0;
    size_t n = static_cast<size_t>(end - p) < 4 ? static_cast<size_t>(end - p) : 4;
    std::memcpy(&v, p, n);
    p += n;
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (extRegisterBuiltIns() != 0)
        std::abort();
    std::vector<std::vector<uint8_t>> tables;
    const uint8_t *p = data;
    const uint8_t *end = data + size;
    while (p < end) {
        const uint8_t op = *p++;
        const char *name = kNames[(op >> 1) % (sizeof kNames / sizeof kNames[0])];
        if ((op & 1) == 0) {
            int32_t bytes = read32(p, end) % 4096;
            int32_t globals = read32(p, end) % 2048;
            std::vector<uint8_t> table(bytes > 0 ? static_cast<size_t>(bytes) : 0, op);
            tables.push_back(table);
            qorExtRegister(name, table.empty() ? nullptr : tables.back().data(), bytes, nullptr, nullptr, nullptr,
                           globals);
        } else {
            int32_t length = read32(p, end) % 8192;
            std::vector<uint8_t> out(length > 0 ? static_cast<size_t>(length) : 1, 0);
            ExtensionRecord *record = extFindRecord(extNameHash(name));
            int32_t result = qorExtGetFunctions(name, length != 0 ? out.data() : nullptr, length);
            if (result == 0 && length > 0 && (record == nullptr || length > record->tableSize))
                std::abort();
            if (result == 0 && length > 0 && std::memcmp(out.data(), record->table, static_cast<size_t>(length)) != 0)
                std::abort();
        }
    }
    extTerminateAll();
    qor::loaderHeapDestroy();
    return 0;
}
