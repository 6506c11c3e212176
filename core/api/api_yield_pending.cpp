// Storage of the yield's summary word.
#include "core/api/api_yield_pending.h"

namespace yield_pending_detail {
std::atomic<uint32_t> gWord{0};
} // namespace yield_pending_detail
