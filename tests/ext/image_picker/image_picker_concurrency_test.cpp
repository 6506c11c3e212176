// The picker's result list under threads: front-end threads add while the application reads records and clears
// the list, and asynchronous picks deliver while the application picks again; every record read is whole and
// every pick calls back once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/image_picker_fixture.h"

namespace {

using picker_test::PickerFixture;
using Result = frontend::ImagePicker::Result;

constexpr int kAdders = 4;
constexpr int kAddsEach = 300;
constexpr int32_t kLength = 16;

// Every byte of the record is its own number, so a record read half-written or freed shows.
void addMany(qor_native::qorImagePickerNativeInterface *native, int adder) {
    for (int i = 0; i < kAddsEach; ++i) {
        const uint8_t mark = static_cast<uint8_t>((adder * kAddsEach + i) % 251);
        std::vector<uint8_t> bytes(kLength, mark);
        native->AddResultBytes(1, 0, kLength, bytes.data());
    }
}

// Reads every record there is; false when one is not whole.
bool readAll() {
    const int32_t count = qorImagePickerGetResultCount();
    for (int32_t i = 0; i < count; ++i) {
        const qorImagePickerItem *item = qorImagePickerGetResult(i);
        if (item == nullptr)
            continue; // cleared meanwhile
        if (item->length != kLength || item->type != 1 || item->data == nullptr)
            return false;
        const auto *bytes = static_cast<const uint8_t *>(item->data);
        for (int32_t k = 1; k < kLength; ++k)
            if (bytes[k] != bytes[0])
                return false;
    }
    return true;
}

using PickerConcurrency = PickerFixture;

TEST_F(PickerConcurrency, AddsFromFrontEndThreadsAgainstReads) {
    std::vector<std::thread> adders;
    for (int a = 0; a < kAdders; ++a)
        adders.emplace_back(addMany, native_.get(), a);
    bool whole = true;
    while (qorImagePickerGetResultCount() < kAdders * kAddsEach)
        whole = readAll() && whole;
    for (auto &t : adders)
        t.join();
    EXPECT_TRUE(whole && readAll());
    EXPECT_EQ(qorImagePickerGetResultCount(), kAdders * kAddsEach);
}

TEST_F(PickerConcurrency, AddsAgainstReadsAndClears) {
    std::atomic<int> running{kAdders};
    std::vector<std::thread> adders;
    for (int a = 0; a < kAdders; ++a)
        adders.emplace_back([&, a] {
            addMany(native_.get(), a);
            running.fetch_sub(1);
        });
    bool whole = true;
    for (int round = 0; running.load() > 0; ++round) {
        whole = readAll() && whole;
        if (round % 7 == 0) {
            EXPECT_EQ(qorImagePickerClearResults(), 0);
        }
    }
    for (auto &t : adders)
        t.join();
    EXPECT_TRUE(whole && readAll());
    EXPECT_LE(qorImagePickerGetResultCount(), kAdders * kAddsEach);
}

TEST_F(PickerConcurrency, AsynchronousPicksCallBackOnceEachWhileTheirResultsArrive) {
    constexpr int kPicks = 20;
    for (int p = 0; p < kPicks; ++p) {
        picker_->setPick(p, true);
        for (int r = 0; r < 5; ++r)
            picker_->addResult(Result{7, true, u"photo.jpg", {}});
        picker_->setFinished(1000 + p);
        ASSERT_EQ(qorImagePickerPick(1, 5, 0, 0, 0, 0, onPick), p);
        // The answer's callback comes in a yield while the picker's own thread may still be adding.
        for (int tries = 0; tries < 2000 && seenPicks().size() < size_t(p) + 1; ++tries) {
            qorDeviceYield(1);
            readAll();
        }
    }
    picker_->shutdown();
    for (int i = 0; i < 5; ++i)
        qorDeviceYield(2);
    // One callback a pick. Which event it was for is the first dispatched: the pick's answer, its Finished, or a
    // Finished of an earlier pick that came late (events are the extension's, not a pick's).
    const auto seen = seenPicks();
    ASSERT_EQ(seen.size(), size_t(kPicks));
    for (int32_t value : seen)
        EXPECT_TRUE((value >= 0 && value < kPicks) || (value >= 1000 && value < 1000 + kPicks)) << value;
    EXPECT_EQ(qorImagePickerGetResultCount(), kPicks * 5);
}

} // namespace
