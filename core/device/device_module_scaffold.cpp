// Scaffold records, one per state block.
#include "core/device/device_module_scaffold.h"

#include <array>
#include <utility>

#include "core/api/api_module_state.h"

namespace {

// The block number is a template argument because the operations are plain functions without
// parameters; each block thus gets its own pair.
template <uint32_t Block> int32_t scaffoldStart() {
    moduleStateClaim(Block, nullptr, 0);
    return 0;
}

template <uint32_t Block> void scaffoldStop() { moduleStateRelease(Block, nullptr, 0); }

template <uint32_t Block> constexpr DeviceModuleOps kScaffold{scaffoldStart<Block>, scaffoldStop<Block>};

template <size_t... Blocks>
constexpr std::array<const DeviceModuleOps *, sizeof...(Blocks)> scaffolds(std::index_sequence<Blocks...>) {
    // Expands in index order, so element i is the record for block i.
    return {&kScaffold<static_cast<uint32_t>(Blocks)>...};
}

constexpr auto kScaffolds = scaffolds(std::make_index_sequence<kModuleStateBlockCount>{});
const DeviceModuleOps kNoBlockScaffold{};

} // namespace

// The bounds test also catches kModuleStateNoBlock, which must not index the array.
const DeviceModuleOps *moduleScaffoldOps(uint32_t block) {
    return block < kModuleStateBlockCount ? kScaffolds[block] : &kNoBlockScaffold;
}
