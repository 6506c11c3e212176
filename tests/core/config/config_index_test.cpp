// The configuration store's indexes: the work a store or a lookup does at every size, the layout they leave
// (the same as a store that walks its arrays), and what happens when an index cannot grow.
#include "core/config/config_index.h"

#include "core/config/config_parser.h"
#include "core/config/config_store.h"
#include "core/config/config_store_testing.h"
#include "core/memory/memory_system_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/config_fakes.h"
#include "support/config_reference_store.h"

namespace {

std::string keyName(int i) { return "Key" + std::to_string(i); }
uint32_t settingHash(int i) { return configSettingHash("BIG", keyName(i).c_str()); }
// Values of the length a real setting has, so equal-value checks compare whole strings.
std::string valueText(int i) { return "value-" + std::to_string(i) + "-of-some-ordinary-length"; }

// What a workload does to a store with n settings' worth of work.
struct Workload {
    const char *name;
    std::function<void(ConfigStore *, int)> run;
};

void storeDistinct(ConfigStore *store, int n) {
    for (int i = 0; i < n; ++i)
        configStoreValue(store, nullptr, settingHash(i), valueText(i).c_str(), true);
}

void storeOneValue(ConfigStore *store, int n) {
    for (int i = 0; i < n; ++i)
        configStoreValue(store, nullptr, settingHash(i), "on", true);
}

// A few keys written again and again with a new value each time: the pool grows, the entries do not.
void overwriteFewKeys(ConfigStore *store, int n) {
    for (int i = 0; i < n; ++i)
        configStoreValue(store, nullptr, settingHash(i % 7), valueText(i).c_str(), true);
}

void parseText(ConfigStore *store, int n) {
    std::string text = "[BIG]\n";
    for (int i = 0; i < n; ++i)
        text += keyName(i) + " = " + std::to_string(i * 7) + "\n";
    FakeDeviceFacts facts;
    ConfigTextSource source(text.data(), text.size());
    configParseText(store, source, "Windows", "Phone", 1234, facts);
}

const Workload kWorkloads[] = {
    {"DistinctKeysDistinctValues", storeDistinct},
    {"DistinctKeysOneValue", storeOneValue},
    {"FewKeysOverwrittenWithDistinctValues", overwriteFewKeys},
    {"ParsedText", parseText},
};

// Probes per setting of a workload of n settings on a fresh store.
double probesPerSetting(const Workload &workload, int n) {
    ConfigStorePtr store = configTestStore();
    uint64_t before = configStoreProbeCount();
    workload.run(store.get(), n);
    return static_cast<double>(configStoreProbeCount() - before) / n;
}

void PrintTo(const Workload &w, std::ostream *os) { *os << w.name; }

class ConfigIndexWork : public ::testing::TestWithParam<Workload> {};

// A scan of the entries or the pool makes the work per setting grow with the store: about 5,000 probes a
// setting at 10,000 settings. The indexes keep it to a handful at every size.
TEST_P(ConfigIndexWork, WorkPerStoredSettingStaysConstantAsTheStoreGrows) {
    double small = probesPerSetting(GetParam(), 10);
    double large = probesPerSetting(GetParam(), 10000);
    EXPECT_LT(large, 16.0) << "probes per setting at 10,000 settings: " << large << " (at 10: " << small << ")";
    EXPECT_LT(large, 2.0 * small + 1.0) << "at 10 settings: " << small << ", at 10,000: " << large;
    // Every store looks its setting and its value up: a store that searched past the counted paths would
    // count nothing here.
    EXPECT_GE(small, 2.0);
    EXPECT_GE(large, 2.0);
}

TEST_P(ConfigIndexWork, WorkPerLookupStaysConstantAsTheStoreGrows) {
    auto perLookup = [](const Workload &workload, int n) {
        ConfigStorePtr store = configTestStore();
        workload.run(store.get(), n);
        uint64_t before = configStoreProbeCount();
        // Every setting the workload wrote (the overwriting one writes only 7), and as many missing ones.
        for (int i = 0; i < n; ++i) {
            EXPECT_NE(configStoreFind(store.get(), settingHash(i % (store->entryCount))), nullptr);
            EXPECT_EQ(configStoreFind(store.get(), configSettingHash("MISSING", keyName(i).c_str())), nullptr);
        }
        return static_cast<double>(configStoreProbeCount() - before) / (2.0 * n);
    };
    double small = perLookup(GetParam(), 10);
    double large = perLookup(GetParam(), 10000);
    EXPECT_LT(large, 4.0) << "probes per lookup at 10,000 settings: " << large << " (at 10: " << small << ")";
    EXPECT_GE(large, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Workloads, ConfigIndexWork, ::testing::ValuesIn(kWorkloads),
                         [](const ::testing::TestParamInfo<Workload> &info) { return std::string(info.param.name); });

// Every entry is found at its own place and every pool string at its own offset, through whichever path
// the store has (index or scan); the pool holds no string twice.
void expectConsistent(const ConfigStore *store) {
    for (int32_t i = 0; i < store->entryCount; ++i)
        ASSERT_EQ(configIndexFindEntry(store, store->entries[i].hash), i) << "entry " << i;
    int32_t strings = 0;
    for (int32_t offset = 0; offset < store->poolLength; ++strings) {
        const char *text = store->pool + offset;
        size_t length = std::strlen(text);
        ASSERT_EQ(configIndexFindString(store, text, length, configValueHash(text, length)), offset);
        offset += static_cast<int32_t>(length) + 1;
    }
    EXPECT_EQ(strings, store->poolStringCount);
}

bool failEveryAllocation(size_t) { return true; }

// Lets every allocation fail while it lives, then clears the out-of-memory flag the failures set.
struct AllocationsFail {
    AllocationsFail() { qor::systemAllocSetFailureInjector(&failEveryAllocation); }
    ~AllocationsFail() {
        qor::systemAllocSetFailureInjector(nullptr);
        qor::memoryClearOutOfMemoryFlag();
    }
};

TEST(ConfigIndex, FailedEntryIndexGrowthLosesNoSetting) {
    ConfigStorePtr store = configTestStore();
    // Fill up to the point where the next new setting needs a larger entry index but the entries array
    // and the pool have room: then the index growth is the only allocation of that store.
    int n = 0;
    while (!(store->entryCount + 1 > store->entryIndexCapacity / 2 && store->entryCount < store->entryCapacity &&
             store->entryIndex != nullptr && store->entryCount > 16)) {
        configStoreValue(store.get(), nullptr, settingHash(n++), "shared", true);
        ASSERT_LT(n, 100000);
    }
    {
        AllocationsFail fail;
        configStoreValue(store.get(), nullptr, settingHash(n++), "shared", true);
    }
    EXPECT_EQ(store->entryIndex, nullptr); // dropped: the entries are searched instead
    EXPECT_EQ(store->entryCount, n);
    for (int i = 0; i < n; ++i)
        ASSERT_STREQ(configStoreFind(store.get(), settingHash(i)), "shared") << i;
    // The overwrite rule holds without the index too.
    configStoreValue(store.get(), nullptr, settingHash(3), "kept", false);
    EXPECT_STREQ(configStoreFind(store.get(), settingHash(3)), "shared");
    EXPECT_EQ(store->entryCount, n);
    expectConsistent(store.get());

    // The next new setting builds the index again.
    configStoreValue(store.get(), nullptr, settingHash(n++), "shared", true);
    ASSERT_NE(store->entryIndex, nullptr);
    expectConsistent(store.get());
    uint64_t before = configStoreProbeCount();
    EXPECT_STREQ(configStoreFind(store.get(), settingHash(n - 1)), "shared");
    EXPECT_LT(configStoreProbeCount() - before, 8u);
}

TEST(ConfigIndex, FailedPoolIndexGrowthLosesNoValueAndEqualValuesStillShare) {
    ConfigStorePtr store = configTestStore();
    // One setting written with new values until the next new value needs a larger pool index while the
    // pool has room for it.
    const uint32_t key = settingHash(0);
    const std::string next = "x";
    int n = 0;
    while (!(store->poolStringCount + 1 > store->poolIndexCapacity / 2 && store->poolIndex != nullptr &&
             store->poolStringCount > 16 && store->poolLength + 2 <= store->poolCapacity)) {
        configStoreValue(store.get(), nullptr, key, std::to_string(n++).c_str(), true);
        ASSERT_LT(n, 100000);
    }
    int32_t strings = store->poolStringCount;
    {
        AllocationsFail fail;
        configStoreValue(store.get(), nullptr, key, next.c_str(), true);
    }
    EXPECT_EQ(store->poolIndex, nullptr);
    EXPECT_STREQ(configStoreFind(store.get(), key), "x");
    EXPECT_EQ(store->poolStringCount, strings + 1);
    expectConsistent(store.get());
    // An equal value still gets the one string already in the pool.
    int32_t length = store->poolLength;
    configStoreValue(store.get(), nullptr, settingHash(1), "5", true);
    EXPECT_EQ(store->poolLength, length);
    EXPECT_STREQ(configStoreFind(store.get(), settingHash(1)), "5");

    // The next new value builds the pool index again from the pool's strings.
    configStoreValue(store.get(), nullptr, settingHash(2), "fresh", true);
    ASSERT_NE(store->poolIndex, nullptr);
    expectConsistent(store.get());
    length = store->poolLength;
    configStoreValue(store.get(), nullptr, settingHash(3), "7", true);
    EXPECT_EQ(store->poolLength, length);
}

TEST(ConfigIndex, IndexesStayConsistentThroughGrowthAndCollidingHashes) {
    ConfigStorePtr store = configTestStore();
    // Hashes that differ only in their high bits, or share their low bits, all land in slots of their own.
    for (uint32_t i = 0; i < 3000; ++i) {
        uint32_t hash = (i << 20) ^ (i & 7);
        configStoreValue(store.get(), nullptr, hash, valueText(static_cast<int>(i % 500)).c_str(), true);
    }
    EXPECT_EQ(store->entryCount, 3000);
    EXPECT_EQ(store->poolStringCount, 500);
    expectConsistent(store.get());
    EXPECT_LE(store->entryCount * 2, store->entryIndexCapacity);
    EXPECT_LE(store->poolStringCount * 2, store->poolIndexCapacity);
}

TEST(ConfigIndex, ValuesThatArePrefixesOfPoolStringsAreNotFound) {
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), nullptr, 1, "abcdef", true);
    // The last string of the pool: a longer value must not be compared past the pool's end.
    EXPECT_EQ(configIndexFindString(store.get(), "abcdefgh", 8, configValueHash("abcdefgh", 8)), -1);
    EXPECT_EQ(configIndexFindString(store.get(), "abc", 3, configValueHash("abc", 3)), -1);
    EXPECT_EQ(configIndexFindString(store.get(), "abcdef", 6, configValueHash("abcdef", 6)), 0);
}

// A store call: the setting's hash, its value and the overwrite flag.
struct StoreCall {
    uint32_t hash;
    std::string value;
    bool overwrite;
};

struct CallSequence {
    const char *name;
    std::function<std::vector<StoreCall>()> make;
};

std::vector<StoreCall> distinctSettings() {
    std::vector<StoreCall> calls;
    for (int i = 0; i < 5000; ++i)
        calls.push_back({settingHash(i), valueText(i), true});
    return calls;
}

std::vector<StoreCall> sharedValues() {
    std::vector<StoreCall> calls;
    for (int i = 0; i < 5000; ++i)
        calls.push_back({settingHash(i), valueText(i % 37), true});
    return calls;
}

std::vector<StoreCall> overwrittenAndKept() {
    std::vector<StoreCall> calls;
    for (int i = 0; i < 5000; ++i)
        calls.push_back({settingHash(i % 7), valueText(i), i % 3 != 0});
    return calls;
}

// Values that are prefixes, suffixes and extensions of one another, and the empty value.
std::vector<StoreCall> nestedValues() {
    std::vector<StoreCall> calls;
    const std::string base = "abcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 2000; ++i) {
        size_t from = static_cast<size_t>(i) % 5;
        size_t length = static_cast<size_t>(i * 7) % (base.size() - from + 1);
        calls.push_back({settingHash(i % 300), base.substr(from, length), i % 4 != 0});
    }
    return calls;
}

// Hashes that share their low bits or differ only in their high bits.
std::vector<StoreCall> collidingHashes() {
    std::vector<StoreCall> calls;
    for (uint32_t i = 0; i < 3000; ++i)
        calls.push_back({(i << 20) ^ (i & 7), valueText(static_cast<int>(i % 500)), true});
    for (uint32_t i = 0; i < 3000; i += 3)
        calls.push_back({i << 20, valueText(static_cast<int>(i)), i % 2 == 0});
    return calls;
}

// Settings and values drawn from small sets, so that new settings, repeated ones, shared values and new
// values mix in every order.
std::vector<StoreCall> randomMix() {
    std::mt19937 random(20240611);
    std::vector<StoreCall> calls;
    for (int i = 0; i < 8000; ++i) {
        uint32_t hash = settingHash(static_cast<int>(random() % 1500));
        std::string value = valueText(static_cast<int>(random() % 2500));
        value.resize(random() % (value.size() + 1));
        calls.push_back({hash, value, random() % 4 != 0});
    }
    return calls;
}

const CallSequence kCallSequences[] = {
    {"DistinctSettings", distinctSettings},     {"SharedValues", sharedValues},
    {"OverwrittenAndKept", overwrittenAndKept}, {"NestedValues", nestedValues},
    {"CollidingHashes", collidingHashes},       {"RandomMix", randomMix},
};

void PrintTo(const CallSequence &c, std::ostream *os) { *os << c.name; }

class ConfigIndexLayout : public ::testing::TestWithParam<CallSequence> {};

// The indexes only find things: the entries, their pool offsets, the pool's bytes and both capacities are
// those of a store that walks its arrays, at every point of the sequence.
TEST_P(ConfigIndexLayout, StoreHoldsExactlyWhatTheArrayWalkHolds) {
    std::vector<StoreCall> calls = GetParam().make();
    ConfigStorePtr store = configTestStore();
    ReferenceConfigStore reference;
    for (size_t i = 0; i < calls.size(); ++i) {
        const StoreCall &call = calls[i];
        configStoreValue(store.get(), nullptr, call.hash, call.value.c_str(), call.overwrite);
        reference.store(call.hash, call.value.c_str(), call.overwrite);
        if (i % 97 == 0 || i + 1 == calls.size()) {
            ASSERT_EQ(reference.differenceFrom(*store), "") << "after call " << i;
        }
    }
    for (const StoreCall &call : calls) {
        int32_t offset = reference.offsetOf(call.hash);
        ASSERT_GE(offset, 0);
        // The very pool string the walk finds, not only an equal one.
        ASSERT_EQ(configStoreFind(store.get(), call.hash), store->pool + offset);
    }
    EXPECT_EQ(configStoreFind(store.get(), configSettingHash("MISSING", "key")), nullptr);
    expectConsistent(store.get());
}

INSTANTIATE_TEST_SUITE_P(Sequences, ConfigIndexLayout, ::testing::ValuesIn(kCallSequences),
                         [](const ::testing::TestParamInfo<CallSequence> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
