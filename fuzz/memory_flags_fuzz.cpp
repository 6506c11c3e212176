// Arbitrary MemFlags texts: the scan must end, stay inside its buffers and set only the four flag bits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memory/memory_heaps.h"
#include "core/memory/memory_seams.h"

namespace {
void quiet(const char *) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    qor::memorySetReportSink(quiet);
    std::string text(reinterpret_cast<const char *>(data), size); // stops at the first NUL, as a setting does
    uint32_t flags = qor::memoryParseFlags(text.c_str(), "MemFlags0");
    constexpr uint32_t kAll =
        qor::kHeapNoMsgOnFail | qor::kHeapUseStackAllocator | qor::kHeapInactive | qor::kHeapOsDirect;
    if (flags & ~kAll)
        std::abort();
    return 0;
}
