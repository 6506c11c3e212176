/*
 * Checks the settings store from the bottom up: the name hash, the store itself, and the module
 * that owns the one shared store. Section and key are hashed together into 32 bits, an entry links
 * that hash to an offset in a pool of strings, and lookup goes by the hash alone. The ConfigStore
 * tests work on a store of their own, often with small made-up hashes, while the ConfigModule
 * tests go through start, configSetValue and stop. Those need the loader heap before the start if
 * a store is to exist.
 */
#include "core/config/config_store.h"

#include "core/memory/memory_loader_heap.h"
#include "core/memory/memory_system_alloc.h"

#include <gtest/gtest.h>

#include "support/config_fakes.h"
#include <memory>
#include <string>

namespace {

// The hash starts at 5381 and, for each byte, multiplies by 33 and adds the byte folded to lower
// case. For "a" that is 177573 + 97 = 177670, and "A" gives the same.
TEST(ConfigHash, IsCaseFoldingDjb2) {
    EXPECT_EQ(configNameHash(""), 5381u);
    EXPECT_EQ(configNameHash("a"), 5381u * 33 + 'a');
    EXPECT_EQ(configNameHash("ab"), (5381u * 33 + 'a') * 33 + 'b');
    EXPECT_EQ(configNameHash("AB"), configNameHash("ab"));
    // Only A-Z fold: "[" (0x5B) is not "{" (0x7B), and bytes above 127 stay as they are.
    EXPECT_NE(configNameHash("["), configNameHash("{"));
    // The byte has to be added as unsigned 196. Taken as a signed char it would add -60 and give
    // another hash.
    EXPECT_EQ(configNameHash("\xC4"), 5381u * 33 + 0xC4);
}

TEST(ConfigHash, SettingHashContinuesOverKey) {
    EXPECT_EQ(configSettingHash("QOR", "AB"), configNameHash("QORAB"));
    // Nothing separates section from key in the hash, so "QORA" with "B" and "QOR" with "AB" are
    // the same setting to a lookup.
    EXPECT_EQ(configSettingHash("QORA", "B"), configSettingHash("QOR", "AB"));
    EXPECT_EQ(configSettingHash("qor", "MemSize"), configSettingHash("QOR", "MEMSIZE"));
    // The counted form stops after 3 characters, so a key can be hashed straight out of a longer
    // text without a NUL behind it.
    EXPECT_EQ(configHashContinueN(configNameHash("QOR"), "KEYjunk", 3), configSettingHash("QOR", "KEY"));
    // Wraps at 32 bits rather than failing on long names.
    std::string longName(1000, 'z');
    uint32_t h = 5381;
    for (char c : longName)
        h = h * 33 + static_cast<unsigned char>(c);
    EXPECT_EQ(configNameHash(longName.c_str()), h);
}

TEST(ConfigStore, EqualValuesShareOnePoolString) {
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), "A", 1, "shared", true);
    int32_t length = store->poolLength;
    configStoreValue(store.get(), "B", 2, "shared", true);
    EXPECT_EQ(store->poolLength, length);
    EXPECT_EQ(store->entries[0].poolOffset, store->entries[1].poolOffset);
    // Overwriting with a value another setting already has reuses its string too.
    configStoreValue(store.get(), "C", 3, "other", true);
    length = store->poolLength;
    // Only the entry's offset moves to the older string. The pool does not shrink, so the bytes of
    // "other" stay in it.
    configStoreValue(store.get(), "C", 3, "shared", true);
    EXPECT_EQ(store->poolLength, length);
    EXPECT_EQ(store->entries[2].poolOffset, store->entries[0].poolOffset);
}

// A pool search has to compare whole strings. If "ab" were accepted as the start of "abc", setting
// 2 would read back as "abc". A stored empty text is also distinct from a missing setting, which
// gives nullptr.
TEST(ConfigStore, PrefixesAndSuffixesAreNotEqualStrings) {
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), "A", 1, "abc", true);
    configStoreValue(store.get(), "B", 2, "ab", true);
    configStoreValue(store.get(), "C", 3, "bc", true);
    configStoreValue(store.get(), "D", 4, "", true);
    EXPECT_STREQ(configStoreFind(store.get(), 1), "abc");
    EXPECT_STREQ(configStoreFind(store.get(), 2), "ab");
    EXPECT_STREQ(configStoreFind(store.get(), 3), "bc");
    EXPECT_STREQ(configStoreFind(store.get(), 4), "");
    EXPECT_EQ(configStoreFind(store.get(), 5), nullptr);
}

// The last argument decides what happens when the hash is already there: false keeps the old
// value, true replaces it in the same entry, so the count stays 1.
TEST(ConfigStore, OverwriteRule) {
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), "A", 7, "first", false);
    configStoreValue(store.get(), "A", 7, "second", false);
    EXPECT_STREQ(configStoreFind(store.get(), 7), "first");
    configStoreValue(store.get(), "A", 7, "third", true);
    EXPECT_STREQ(configStoreFind(store.get(), 7), "third");
    EXPECT_EQ(store->entryCount, 1);
}

// The margin comes from the capacity before the growth. The first entry gives 1 + 2 + 1 = 4 and
// the fifth 5 + 2 + 1 = 8. At capacity 24 an eighth is 3, so entry 25 gives 25 + 3 + 1 = 29.
TEST(ConfigStore, CapacityGrowsByNeedPlusMarginPlusOne) {
    ConfigStorePtr store = configTestStore();
    struct Step {
        int32_t count;
        int32_t capacity;
    };
    // Up to a capacity of 15 the margin is 2; above it an eighth of the capacity.
    const Step steps[] = {{1, 4}, {4, 4}, {5, 8}, {13, 16}, {16, 16}, {17, 20}, {21, 24}, {25, 29}};
    // Rising hashes make each call add an entry instead of finding an earlier one.
    uint32_t hash = 100;
    for (const Step &step : steps) {
        while (store->entryCount < step.count)
            configStoreValue(store.get(), "K", hash++, "v", true);
        EXPECT_EQ(store->entryCapacity, step.capacity) << step.count;
    }
    // The pool grows by the same rule, in bytes: "v" and its NUL need 2.
    EXPECT_EQ(store->poolCapacity, 2 + 2 + 1);
}

TEST(ConfigStore, ManySettingsSurviveGrowth) {
    ConfigStorePtr store = configTestStore();
    for (int i = 0; i < 3000; ++i) {
        std::string key = "Key" + std::to_string(i);
        configStoreValue(store.get(), key.c_str(), configSettingHash("QOR", key.c_str()), std::to_string(i * 7).c_str(),
                         true);
    }
    for (int i = 0; i < 3000; i += 37) {
        // Looks the names up in lower case although they were stored as "Key...", so folding is
        // tested at scale too; "key37" has to give "259".
        std::string key = "key" + std::to_string(i);
        const char *value = configStoreFind(store.get(), configSettingHash("qor", key.c_str()));
        // Has to stop the test, since building a std::string from a null pointer below is
        // undefined.
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(std::string(value), std::to_string(i * 7));
    }
}

TEST(ConfigStore, NullStoreAndNullTextsAreHarmless) {
    configStoreValue(nullptr, "A", 1, "v", true);
    EXPECT_EQ(configStoreFind(nullptr, 1), nullptr);
    // An offset of 0 or more would be a place in the pool, so -1 reports the failure.
    EXPECT_EQ(configPoolAdd(nullptr, "v"), -1);
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), "A", 1, nullptr, true);
    EXPECT_EQ(store->entryCount, 0);
}

TEST(ConfigModule, SetValueReachesTheModuleStoreUntilItStops) {
    configTestHeap();
    ASSERT_EQ(configModuleStart(), 0);
    ASSERT_NE(configStore(), nullptr);
    configSetValue("Test", "Key", "v", true);
    configSetValue(nullptr, "Key", "w", true);
    configSetValue("Test", nullptr, "w", true);
    configSetValue("Test", "Key", nullptr, true);
    // The three calls with a null argument changed nothing, so the first value is still there.
    EXPECT_STREQ(configStoreFind(configStore(), configSettingHash("TEST", "key")), "v");
    // A second start keeps the running store.
    ConfigStore *running = configStore();
    ASSERT_EQ(configModuleStart(), 0);
    EXPECT_EQ(configStore(), running);
    configModuleStop();
    EXPECT_EQ(configStore(), nullptr);
    configSetValue("Test", "Key", "v", true); // nothing to store into: no crash
}

// Refuses an allocation of any size while it is installed as the failure injector.
bool failEveryAllocation(size_t) { return true; }

TEST(ConfigStore, FailedGrowthLosesOnlyTheNewSetting) {
    ConfigStorePtr store = configTestStore();
    configStoreValue(store.get(), "A", 1, "kept", true);
    // Fills the entries to the brim so that the next new setting has to grow them. The shared
    // "kept" adds nothing to the pool, and the count gives each filler its own hash.
    while (store->entryCount < store->entryCapacity) {
        configStoreValue(store.get(), "F", 100 + static_cast<uint32_t>(store->entryCount), "kept", true);
    }
    int32_t count = store->entryCount;
    qor::systemAllocSetFailureInjector(&failEveryAllocation);
    configStoreValue(store.get(), "B", 2, "new", true);                         // the entries cannot grow
    // Setting 1 already has an entry, so only the pool has to grow, for 201 bytes. When that fails
    // the entry keeps its old offset and still reads "kept".
    configStoreValue(store.get(), "A", 1, std::string(200, 'x').c_str(), true); // nor the pool
    // Injector and flag outlive the store, so both are reset before the checks; otherwise the
    // retry below and later tests would meet them.
    qor::systemAllocSetFailureInjector(nullptr);
    qor::memoryClearOutOfMemoryFlag();
    EXPECT_EQ(store->entryCount, count);
    EXPECT_EQ(configStoreFind(store.get(), 2), nullptr);
    EXPECT_STREQ(configStoreFind(store.get(), 1), "kept");
    // The failed attempt left the store usable: the same call succeeds once memory is available.
    configStoreValue(store.get(), "B", 2, "new", true);
    EXPECT_STREQ(configStoreFind(store.get(), 2), "new");
}

TEST(ConfigModule, StartWithoutHeapFindsNothingButSucceeds) {
    qor::loaderHeapDestroy();
    // Start reports success without a heap, so a result of 0 does not promise a store; callers of
    // configStore() have to allow for null.
    ASSERT_EQ(configModuleStart(), 0);
    EXPECT_EQ(configStore(), nullptr);
    configSetValue("QOR", "Key", "v", true);
    configModuleStop();
    // Puts the heap back for tests that run later in the same process.
    configTestHeap();
}

} // namespace
