// The Store under threads: two application threads listening to the same deliveries (each sees its own copy and
// the holder goes once), deliveries from the Store's own thread against the application's dispatch, licences
// filled from another thread, and handles used from two front-end threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/threads/thread_records.h"
#include "support/store_fixture.h"
#include "support/thread_harness.h"

namespace {

using frontend::StoreDescription;
using frontend::StoreProduct;
using store_test::Seen;
using store_test::StoreFixture;

StoreDescription twoProducts() {
    StoreDescription d;
    d.licenseText = "full";
    for (const char *id : {"a", "b"}) {
        StoreProduct p;
        p.id = id;
        p.text1 = id;
        p.receipt = {{"SetText1", std::string(id)}, {"SetText4", std::string("when")}, {"SetValue", int32_t{1}}};
        d.products.push_back(p);
    }
    return d;
}

using StoreThreads = StoreFixture;

struct Listener {
    std::atomic<int> *ready;
    std::atomic<bool> *done;
    std::atomic<int> receipts{0};
};

int32_t countReceipt(void *payload, void *userData) {
    const auto *r = static_cast<const CProductReceiptDataRT_native *>(payload);
    if (r->text1 != nullptr && r->text1 == r->text1Copy && r->text4 != nullptr)
        static_cast<Listener *>(userData)->receipts.fetch_add(1);
    return 0;
}

int32_t listen(void *arg) {
    auto *l = static_cast<Listener *>(arg);
    qorWindowsStoreBillingRegister(QOR_STORE_CALLBACK_PRODUCT_RECEIPT, countReceipt, l);
    l->ready->fetch_add(1);
    while (!l->done->load())
        qorDeviceYield(1);
    qorDeviceYield(0);
    qorWindowsStoreBillingUnregister(QOR_STORE_CALLBACK_PRODUCT_RECEIPT, countReceipt);
    return 0;
}

TEST_F(StoreThreads, TwoListeningThreadsEachReadEveryReceiptWhole) {
    constexpr int kPurchases = 40;
    store_->setDescription(twoProducts());
    store_->setDeliverInline(false);
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    Listener one{&ready, &done}, two{&ready, &done};
    const int32_t a = qorThreadCreate(listen, &one, nullptr, 0, 0);
    const int32_t b = qorThreadCreate(listen, &two, nullptr, 0, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_TRUE(waitUntil([&] { return ready.load() == 2; }));
    for (int i = 0; i < kPurchases; ++i) {
        EXPECT_EQ(qorWindowsStoreBillingRequestProductPurchase(i % 2 ? "a" : "b"), 0);
        dispatch(); // the fixture's own listener on this thread too
    }
    store_->drain();
    ASSERT_TRUE(waitUntil([&] { return one.receipts.load() == kPurchases && two.receipts.load() == kPurchases; }));
    done = true;
    lockedCall([&] { return qorThreadJoin(a, nullptr); });
    lockedCall([&] { return qorThreadJoin(b, nullptr); });
    dispatch();
    int mine = 0;
    for (const Seen &s : take())
        mine += s.id == QOR_STORE_CALLBACK_PRODUCT_RECEIPT && s.aliased ? 1 : 0;
    EXPECT_EQ(mine, kPurchases);
}

TEST_F(StoreThreads, DeliveriesFromTheStoresThreadAgainstTheApplicationsDispatch) {
    store_->setDescription(twoProducts());
    store_->setDeliverInline(false);
    constexpr int kRounds = 50;
    int seen = 0;
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(qorWindowsStoreBillingLoadListingInformation(), 0);
        EXPECT_EQ(qorWindowsStoreBillingRequestSecondAction(), 0);
        native_->DeliverBuyFullStatus(i);
        seen += static_cast<int>(dispatchAndTake().size());
    }
    store_->drain();
    seen += static_cast<int>(dispatchAndTake().size());
    EXPECT_EQ(seen, kRounds * 3);
    EXPECT_EQ(store::liveHandleCount(), 0);
}

TEST_F(StoreThreads, LicencesFilledFromAnotherThreadArriveWhole) {
    store_->setDescription(twoProducts());
    store_->setFillFromThread(true);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        ASSERT_EQ(seen[0].count, 2);
        EXPECT_FALSE(seen[0].entryNull[0]);
        EXPECT_FALSE(seen[0].entryNull[1]);
    }
}

TEST_F(StoreThreads, HandlesUsedFromTwoThreadsAtOnce) {
    constexpr int kEntries = 64;
    for (int round = 0; round < 20; ++round) {
        int32_t listing = 0, list = 0;
        ASSERT_EQ(native_->NewListing(nullptr, nullptr, nullptr, 0, nullptr, kEntries, &listing), S_OK);
        ASSERT_EQ(native_->NewUnfulfilledList(kEntries, &list), S_OK);
        auto fill = [&](int first) {
            for (int i = first; i < kEntries; i += 2) {
                native_->SetListingEntry(listing, i, rt::HString(u"x").get(), nullptr, nullptr, i);
                native_->SetUnfulfilledEntry(list, i, rt::HString(u"y").get(), nullptr, nullptr);
                native_->SetListingEntry(listing, (i + 1) % kEntries, rt::HString(u"again").get(), nullptr, nullptr,
                                         i); // the other thread's entry, replaced
            }
            native_->DeliverListing(listing, 0); // only one of the two deliveries queues it
            native_->DeliverUnfulfilledList(list);
        };
        std::thread other(fill, 1);
        fill(0);
        other.join();
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 2u);
        for (const Seen &s : seen) {
            EXPECT_EQ(s.count, kEntries);
        }
    }
    EXPECT_EQ(store::liveHandleCount(), 0);
}

} // namespace
