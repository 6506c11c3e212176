// The Store billing members against the front end's simulated Store, and the native interface's deliveries: the
// records each callback carries, every failure path of the error table, the members without a Store object, the
// handle rules (double deliveries, forged, stale and late handles) and receipts read after the front end closed
// them.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "core/config/config_store.h"
#include "platform/rt/runtime_class.h"
#include "support/store_fixture.h"

namespace {

using frontend::StoreDescription;
using frontend::StoreProduct;
using store_test::Seen;
using store_test::StoreFixture;
using store_test::Text;

constexpr char kSword[] = "sword";

StoreDescription catalogue() {
    StoreDescription d;
    d.appGuid = GUID{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
    d.appLink = "HTTPS://user:secret@example.com/app?x=1";
    d.licenseFlag1 = true;
    d.licenseFlag2 = false;
    d.licenseText = "trial until June";
    StoreProduct sword;
    sword.id = kSword;
    sword.flag1 = true;
    sword.flag2 = false;
    sword.text1 = "Sword";
    sword.text2 = "A sharp one";
    sword.text3 = "1,99";
    sword.value = 199;
    sword.receipt = {{"SetText0", std::string("r0")},     {"SetText1", std::string("r1")},
                     {"SetText4", std::string("r4")},     {"SetValue", int32_t{7}},
                     {"SetText13", std::string("sig==")}, {"SetText7", std::string("r7")}};
    StoreProduct shield;
    shield.id = "shield";
    shield.flag2 = true;
    shield.outcome = StoreProduct::Outcome::NotPurchased;
    d.products = {sword, shield};
    d.listingText1 = "Listing";
    d.listingValue = 3;
    d.unfulfilled = {{std::string("c1"), std::string("c2"), std::nullopt}};
    frontend::AppReceiptSpec receipt;
    receipt.fields = {{"SetText0", std::string("app0")}, {"SetTrailingText", std::string("<Signature/>")}};
    receipt.products = {{{"SetProductReceiptText0", std::string("p0")}, {"SetProductReceiptValue", int32_t{5}}},
                        {{"SetProductReceiptText4", std::string("p4")}}};
    d.appReceipt = receipt;
    d.buyFullStatus = 2;
    return d;
}

class StoreBillingTest : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        store_->setDescription(catalogue());
    }
    int calls(const char *method) { return store_->calls().callCount(method); }
};

// ---- the table

TEST_F(StoreBillingTest, TheTableHoldsTheMembersInOrderWithTheSharedAndReservedEntries) {
    EXPECT_EQ(members_[QOR_STORE_MEMBER_LOAD_LISTING_INFORMATION],
              members_[QOR_STORE_MEMBER_LOAD_LISTING_INFORMATION_8]);
    EXPECT_EQ(members_[QOR_STORE_MEMBER_GET_CURRENT_APP_DATA],
              reinterpret_cast<void *>(qorWindowsStoreBillingGetCurrentAppData));
    EXPECT_EQ(members_[QOR_STORE_MEMBER_REQUEST_SECOND_ACTION],
              reinterpret_cast<void *>(qorWindowsStoreBillingRequestSecondAction));
    using Reserved = int32_t (*)();
    EXPECT_EQ(reinterpret_cast<Reserved>(members_[QOR_STORE_MEMBER_RESERVED_2])(), 0);
    EXPECT_EQ(reinterpret_cast<Reserved>(members_[QOR_STORE_MEMBER_RESERVED_10])(), 1);
    EXPECT_EQ(reinterpret_cast<Reserved>(members_[QOR_STORE_MEMBER_RESERVED_11])(), 1);
}

TEST_F(StoreBillingTest, RegistrationErrorsAreReadThroughGetError) {
    EXPECT_EQ(qorWindowsStoreBillingRegister(QOR_STORE_CALLBACK_COUNT, onCallback, nullptr), 1);
    EXPECT_EQ(qorWindowsStoreBillingGetError(), kErrorBadParameter);
    EXPECT_EQ(qorWindowsStoreBillingGetError(), 0) << "read and cleared";
}

// ---- data paths

TEST_F(StoreBillingTest, CurrentAppDataCarriesTheGuidTextTheLinksDisplayFormAndTheFlags) {
    EXPECT_EQ(qorWindowsStoreBillingGetCurrentAppData(), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_CURRENT_APP);
    EXPECT_EQ(seen[0].appGuid, Text("{01234567-89AB-CDEF-0123-456789ABCDEF}"));
    EXPECT_EQ(seen[0].appLink, Text("https://user@example.com/app?x=1")) << "the display form leaves the password out";
    EXPECT_EQ(seen[0].flag1, 1);
    EXPECT_EQ(seen[0].flag2, 0);
    EXPECT_EQ(seen[0].licenseText, Text("trial until June"));
}

TEST_F(StoreBillingTest, AnAppWithoutLinkOrLicenceTextGivesNullTexts) {
    StoreDescription d = catalogue();
    d.appLink.reset();
    d.licenseText.reset();
    store_->setDescription(d);
    EXPECT_EQ(qorWindowsStoreBillingGetCurrentAppData(), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].appLink, std::nullopt);
    EXPECT_EQ(seen[0].licenseText, std::nullopt);
}

TEST_F(StoreBillingTest, LicenceInformationCarriesTheProductsTheStoreFilled) {
    for (bool fromThread : {false, true}) {
        store_->setFillFromThread(fromThread);
        EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_LICENSE);
        EXPECT_EQ(seen[0].flag1, 1);
        EXPECT_EQ(seen[0].licenseText, Text("trial until June"));
        ASSERT_EQ(seen[0].count, 2);
        EXPECT_EQ(seen[0].entries[0], std::vector<Text>{Text(kSword)});
        EXPECT_EQ(seen[0].values[0], 2) << "sword: flag1 only";
        EXPECT_EQ(seen[0].entries[1], std::vector<Text>{Text("shield")});
        EXPECT_EQ(seen[0].values[1], 1) << "shield: flag2 only";
        EXPECT_EQ(store::liveHandleCount(), 0) << "the licence handle ends with the fill";
    }
}

TEST_F(StoreBillingTest, ALicenceRecordTheStoreDoesNotSizeArrivesEmpty) {
    int32_t seenHandle = 0;
    store_->setFillHook([&](auto &, int32_t handle) { seenHandle = handle; });
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count, 0);
    EXPECT_TRUE(seen[0].tableNull);
    EXPECT_NE(seenHandle, 0);
}

TEST_F(StoreBillingTest, LicenceIndexesOutsideTheTableAndASecondCountAreHandled) {
    store_->setFillHook([](auto &n, int32_t handle) {
        n.SetLicenseCount(handle, 3);
        n.SetLicense(handle, 0, true, rt::HString(u"dropped").get(), true); // released with the replaced table
        n.SetLicenseCount(handle, 2);
        n.SetLicense(handle, 2, true, rt::HString(u"index 2").get(), true);
        n.SetLicense(handle, -1, true, rt::HString(u"index -1").get(), true);
        n.SetLicense(handle, 1, false, rt::HString(u"first").get(), false);
        n.SetLicense(handle, 1, true, rt::HString(u"again").get(), false); // the first entry goes
        n.SetLicense(handle + 1, 0, true, rt::HString(u"forged").get(), true);
    });
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].count, 2);
    EXPECT_TRUE(seen[0].entryNull[0]);
    EXPECT_EQ(seen[0].entries[1], std::vector<Text>{Text("again")});
    EXPECT_EQ(seen[0].values[1], 2);
}

TEST_F(StoreBillingTest, ANegativeOrHugeLicenceCountFailsAndLeavesNoTable) {
    for (int32_t count : {-1, INT32_MAX}) {
        HRESULT hr = S_OK;
        store_->setFillHook([&](auto &n, int32_t handle) {
            n.SetLicenseCount(handle, 1);
            hr = n.SetLicenseCount(handle, count);
        });
        EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
        EXPECT_EQ(hr, E_OUTOFMEMORY);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].count, 0);
        EXPECT_TRUE(seen[0].tableNull);
    }
}

TEST_F(StoreBillingTest, ALateSetLicenseOnAnEndedHandleChangesNothing) {
    int32_t kept = 0;
    store_->setFillHook([&](auto &n, int32_t handle) {
        kept = handle;
        n.SetLicenseCount(handle, 1);
    });
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
    EXPECT_EQ(native_->SetLicenseCount(kept, 5), S_OK) << "ignored";
    EXPECT_EQ(native_->SetLicense(kept, 0, true, rt::HString(u"late").get(), true), S_OK);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].count, 1);
    EXPECT_TRUE(seen[0].entryNull[0]);
}

TEST_F(StoreBillingTest, AProductLicenceCarriesItsFlagsAndTheRuntimesCopyOfTheId) {
    std::string id = kSword;
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(id.c_str()), 0);
    id = "changed"; // the application's text is the application's: the record holds a copy
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_PRODUCT_LICENSE);
    EXPECT_EQ(seen[0].flag1, 1);
    EXPECT_EQ(seen[0].flag2, 0);
    EXPECT_EQ(seen[0].productId, Text(kSword));
}

TEST_F(StoreBillingTest, TheListingArrivesWithTheProductsEntries) {
    for (bool deliverInline : {true, false}) {
        store_->setDeliverInline(deliverInline);
        EXPECT_EQ(qorWindowsStoreBillingLoadListingInformation(), 0);
        store_->drain();
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_LISTING);
        EXPECT_EQ(seen[0].texts, (std::vector<Text>{Text("Listing"), std::nullopt, std::nullopt, std::nullopt}));
        EXPECT_EQ(seen[0].value, 3);
        ASSERT_EQ(seen[0].count, 2);
        EXPECT_EQ(seen[0].entries[0], (std::vector<Text>{Text("Sword"), Text("A sharp one"), Text("1,99")}));
        EXPECT_EQ(seen[0].values[0], 199);
        EXPECT_FALSE(seen[0].aliased) << "reserved fields stay null";
    }
}

TEST_F(StoreBillingTest, AListingOfThreeWithEntriesZeroAndTwoArrivesWithEntryOneNull) {
    int32_t h = 0;
    ASSERT_EQ(native_->NewListing(nullptr, rt::HString(u"t2").get(), nullptr, -5, rt::HString(u"t4").get(), 3, &h),
              S_OK);
    ASSERT_NE(h, 0);
    native_->SetListingEntry(h, 0, rt::HString(u"a").get(), nullptr, nullptr, 1);
    native_->SetListingEntry(h, 2, rt::HString(u"c").get(), nullptr, rt::HString(u"c3").get(), 3);
    native_->SetListingEntry(h, 3, rt::HString(u"out").get(), nullptr, nullptr, 4);
    ASSERT_EQ(native_->DeliverListing(h, 77), S_OK);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].texts, (std::vector<Text>{std::nullopt, Text("t2"), std::nullopt, Text("t4")}));
    EXPECT_EQ(seen[0].value, -5);
    ASSERT_EQ(seen[0].count, 3);
    EXPECT_EQ(seen[0].entryNull, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(seen[0].entries[2], (std::vector<Text>{Text("c"), std::nullopt, Text("c3")}));
}

TEST_F(StoreBillingTest, ListingCountsOfZeroOrLessGiveNoTableAndHugeOnesFail) {
    for (int32_t count : {0, -1, INT32_MIN}) {
        int32_t h = 0;
        ASSERT_EQ(native_->NewListing(nullptr, nullptr, nullptr, 0, nullptr, count, &h), S_OK);
        native_->SetListingEntry(h, 0, rt::HString(u"a").get(), nullptr, nullptr, 1);
        native_->DeliverListing(h, 0);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].count, 0) << count;
        EXPECT_TRUE(seen[0].tableNull);
    }
    int32_t h = 1;
    EXPECT_EQ(native_->NewListing(nullptr, nullptr, nullptr, 0, nullptr, INT32_MAX, &h), E_OUTOFMEMORY);
    EXPECT_EQ(h, 0);
    uint32_t unused = 0;
    (void)unused;
    EXPECT_EQ(native_->NewUnfulfilledList(UINT32_MAX, &h), E_OUTOFMEMORY);
    EXPECT_EQ(store::liveHandleCount(), 0);
}

TEST_F(StoreBillingTest, UnfulfilledConsumablesArriveWithTheirTexts) {
    EXPECT_EQ(qorWindowsStoreBillingRequestSecondAction(), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_UNFULFILLED);
    ASSERT_EQ(seen[0].count, 1);
    EXPECT_EQ(seen[0].entries[0], (std::vector<Text>{Text("c1"), Text("c2"), std::nullopt}));
}

TEST_F(StoreBillingTest, AnEmptyUnfulfilledListHasCountZeroAndNoTable) {
    int32_t h = 0;
    ASSERT_EQ(native_->NewUnfulfilledList(0, &h), S_OK);
    native_->SetUnfulfilledEntry(h, 0, rt::HString(u"x").get(), nullptr, nullptr);
    native_->DeliverUnfulfilledList(h);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].count, 0);
    EXPECT_TRUE(seen[0].tableNull);
}

TEST_F(StoreBillingTest, APurchasedProductsReceiptIsReadAfterTheStoreClosedIt) {
    EXPECT_EQ(qorWindowsStoreBillingRequestProductPurchase(kSword), 0);
    // The simulator has closed and released the receipt already; the queued holder keeps it.
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_PRODUCT_RECEIPT);
    EXPECT_EQ(seen[0].texts[0], Text("r0"));
    EXPECT_EQ(seen[0].texts[1], Text("r1"));
    EXPECT_EQ(seen[0].texts[4], Text("r4"));
    EXPECT_EQ(seen[0].texts[7], Text("r7"));
    EXPECT_EQ(seen[0].texts[13], Text("sig==")) << "relayed as written";
    EXPECT_EQ(seen[0].texts[2], std::nullopt);
    EXPECT_EQ(seen[0].value, 7);
    EXPECT_EQ(seen[0].valueCopy, 7);
    EXPECT_TRUE(seen[0].aliased);
}

TEST_F(StoreBillingTest, TheApplicationReceiptArrivesWithItsEntries) {
    EXPECT_EQ(qorWindowsStoreBillingRequestFirstAction(), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_APP_RECEIPT);
    EXPECT_EQ(seen[0].texts[0], Text("app0"));
    EXPECT_EQ(seen[0].texts[8], Text("<Signature/>"));
    ASSERT_EQ(seen[0].count, 2);
    EXPECT_EQ(seen[0].entries[0][0], Text("p0"));
    EXPECT_EQ(seen[0].values[0], 5);
    EXPECT_EQ(seen[0].entries[1][4], Text("p4"));
    EXPECT_EQ(seen[0].entries[1][0], std::nullopt);
}

TEST_F(StoreBillingTest, BuyingTheFullAppDeliversTheReceiptThenTheBuyFullStatus) {
    StoreDescription d = catalogue();
    d.products[0].fullApp = true;
    store_->setDescription(d);
    EXPECT_EQ(qorWindowsStoreBillingRequestProductPurchase(kSword), 0);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_PRODUCT_RECEIPT);
    EXPECT_EQ(seen[1].id, QOR_STORE_CALLBACK_BUY_FULL_STATUS);
    EXPECT_EQ(seen[1].value, 5);
}

TEST_F(StoreBillingTest, TheBuyFullStatusIsMapped) {
    const struct { int32_t given, seen; } cases[] = {{1, 4}, {2, 5}, {3, 7}, {0, 0}, {9, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto &c : cases) {
        ASSERT_EQ(native_->DeliverBuyFullStatus(c.given), S_OK);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_BUY_FULL_STATUS);
        EXPECT_EQ(seen[0].value, c.seen) << c.given;
    }
}

TEST_F(StoreBillingTest, QueryAppLicenseFlagWritesTheSecondFlagAndRefusesANullPointer) {
    uint8_t flag = 9;
    EXPECT_EQ(qorWindowsStoreBillingQueryAppLicenseFlag(&flag), 0);
    EXPECT_EQ(flag, 0);
    StoreDescription d = catalogue();
    d.licenseFlag2 = true;
    store_->setDescription(d);
    EXPECT_EQ(qorWindowsStoreBillingQueryAppLicenseFlag(&flag), 0);
    EXPECT_EQ(flag, 1);
    const int before = calls("GetLicenseFlag2");
    EXPECT_EQ(qorWindowsStoreBillingQueryAppLicenseFlag(nullptr), 1);
    EXPECT_EQ(calls("GetLicenseFlag2"), before) << "nothing is called";
    EXPECT_EQ(qorWindowsStoreBillingGetError(), kErrorBadParameter);
}

TEST_F(StoreBillingTest, StartHandsTheSettingOverWholeAndCallsNothingWithoutOne) {
    EXPECT_EQ(qorWindowsStoreBillingStart(), 0);
    EXPECT_EQ(calls("SetSimulateModeConfig"), 0);
    const std::string longest(255, 'x');
    for (const std::string &value : {std::string("simulate.xml"), longest}) {
        configSetValue("InAppBilling", "Win8BillingSimulateModeConfig", value.c_str(), true);
        EXPECT_EQ(qorWindowsStoreBillingStart(), 0);
        EXPECT_EQ(store_->simulateModeConfig(), value);
    }
}

// ---- front-end failures in the members that answer 1 with error 6

TEST_F(StoreBillingTest, AFailingStoreGivesOneWithError6InStartTheFlagAndTheActions) {
    configSetValue("InAppBilling", "Win8BillingSimulateModeConfig", "sim", true);
    const struct {
        const char *method;
        std::function<int32_t()> call;
    } cases[] = {
        {"SetSimulateModeConfig", [] { return qorWindowsStoreBillingStart(); }},
        {"GetLicenseFlag2",
         [] {
             uint8_t flag = 0;
             return qorWindowsStoreBillingQueryAppLicenseFlag(&flag);
         }},
        {"RequestFirstAction", [] { return qorWindowsStoreBillingRequestFirstAction(); }},
        {"RequestSecondAction", [] { return qorWindowsStoreBillingRequestSecondAction(); }},
    };
    for (const auto &c : cases) {
        for (bool throws : {false, true}) {
            SCOPED_TRACE(c.method);
            if (throws)
                store_->calls().throwNext(c.method);
            else
                store_->calls().failNext(c.method, E_FAIL);
            EXPECT_EQ(c.call(), 1);
            EXPECT_EQ(qorWindowsStoreBillingGetError(), kErrorFailed);
            EXPECT_TRUE(dispatchAndTake().empty());
        }
    }
}

// ---- the error table

struct ErrorCase {
    const char *name;
    std::function<void(StoreFixture &, frontend::Store &, StoreDescription &)> arrange;
    std::function<int32_t(qor_native::qorWindowsStoreBillingNative &)> act;
    int32_t result;
    int32_t code;
    Text message;
    Text productId;
};

const std::string kPrefix = "Error: Operation has finished with error: ";
const Text kCancelled = Text("Operation has cancelled.");
const Text kHResult = Text("HRESULT 0x80004005");

auto purchase(const char *id) {
    return [id](auto &) { return qorWindowsStoreBillingRequestProductPurchase(id); };
}
auto listing() {
    return [](auto &) { return qorWindowsStoreBillingLoadListingInformation(); };
}
auto nothing() {
    return [](StoreFixture &, frontend::Store &, StoreDescription &) {};
}
auto throwing(const char *method) {
    return [method](StoreFixture &, frontend::Store &s, StoreDescription &) { s.calls().throwNext(method); };
}
auto failing(const char *method) {
    return [method](StoreFixture &, frontend::Store &s, StoreDescription &) { s.calls().failNext(method, E_FAIL); };
}
auto purchaseFails(int32_t status, Text message) {
    return [=](StoreFixture &, frontend::Store &, StoreDescription &d) {
        d.products[0].outcome = StoreProduct::Outcome::Failed;
        d.products[0].failure = {status, message};
    };
}
auto native(std::function<void(qor_native::qorWindowsStoreBillingNative &)> f) {
    return [f](qor_native::qorWindowsStoreBillingNative &n) {
        f(n);
        return 0;
    };
}
rt::HString h(const char16_t *t) { return rt::HString(t); }

const ErrorCase kErrors[] = {
    {"current app data fails", failing("GetAppGuid"), [](auto &) { return qorWindowsStoreBillingGetCurrentAppData(); },
     0, 1, kHResult, std::nullopt},
    {"current app data throws", throwing("GetLicenseText"),
     [](auto &) { return qorWindowsStoreBillingGetCurrentAppData(); }, 0, 1, Text("Error retrieving current app data."),
     std::nullopt},
    {"link throws", throwing("GetAppLink"), [](auto &) { return qorWindowsStoreBillingGetCurrentAppData(); }, 0, 1,
     Text("Error retrieving current app data."), std::nullopt},
    {"licences throw", throwing("FillProductLicenses"),
     [](auto &) { return qorWindowsStoreBillingGetLicenseInformation(nullptr); }, 0, 3,
     Text("Error loading license information."), std::nullopt},
    {"licences fail", failing("GetLicenseFlag1"),
     [](auto &) { return qorWindowsStoreBillingGetLicenseInformation(nullptr); }, 0, 3, kHResult, std::nullopt},
    {"product licence throws", throwing("GetProductLicenseFlag2"),
     [](auto &) { return qorWindowsStoreBillingGetLicenseInformation("sword"); }, 0, 3,
     Text("Error loading license information."), Text("sword")},
    {"product not found", nothing(), [](auto &) { return qorWindowsStoreBillingGetLicenseInformation("axe"); }, 0, 3,
     Text("Error getting product license.  Product ID invalid or not found."), Text("axe")},
    {"listing throws", throwing("LoadListingInformation"), listing(), 1, 2, Text("Error loading listing information."),
     std::nullopt},
    {"listing fails", failing("LoadListingInformation"), listing(), 1, 2, kHResult, std::nullopt},
    {"listing failed later",
     [](StoreFixture &, frontend::Store &, StoreDescription &d) {
         d.listingOutcome = StoreDescription::ListingOutcome::Fail;
     },
     listing(), 0, 2, Text("Error loading listing information."), std::nullopt},
    {"purchase throws", throwing("RequestProductPurchase"), purchase("sword"), 0, 4,
     Text("Error in requesting product purchase."), Text("sword")},
    {"purchase fails", failing("RequestProductPurchase"), purchase("sword"), 0, 4, kHResult, Text("sword")},
    {"not purchased", nothing(), purchase("shield"), 0, 4, Text("Error: Application has not purchased."),
     Text("shield")},
    {"purchase status 1", purchaseFails(1, Text("m")), purchase("sword"), 0, 4, std::nullopt, Text("sword")},
    {"purchase status 2", purchaseFails(2, Text("m")), purchase("sword"), 0, 7, kCancelled, Text("sword")},
    {"purchase status 3", purchaseFails(3, Text("no money")), purchase("sword"), 0, 4, Text(kPrefix + "no money"),
     Text("sword")},
    {"purchase status 3 null", purchaseFails(3, std::nullopt), purchase("sword"), 0, 4, Text(kPrefix), Text("sword")},
    {"purchase status 9", purchaseFails(9, Text("m")), purchase("sword"), 0, 4, std::nullopt, Text("sword")},
    {"fulfilment status 1", nothing(), native([](auto &n) { n.FulfillmentFailed(1, h(u"m").get()); }), 0, 9,
     std::nullopt, std::nullopt},
    {"fulfilment status 2", nothing(), native([](auto &n) { n.FulfillmentFailed(2, h(u"m").get()); }), 0, 10,
     kCancelled, std::nullopt},
    {"fulfilment status 3", nothing(), native([](auto &n) { n.FulfillmentFailed(3, h(u"late").get()); }), 0, 9,
     Text(kPrefix + "late"), std::nullopt},
    {"fulfilment status 9", nothing(), native([](auto &n) { n.FulfillmentFailed(9, h(u"m").get()); }), 0, 9,
     std::nullopt, std::nullopt},
    {"receipt status 1", nothing(), native([](auto &n) { n.ReceiptRequestFailed(1, h(u"m").get()); }), 0, 11,
     std::nullopt, std::nullopt},
    {"receipt status 2", nothing(), native([](auto &n) { n.ReceiptRequestFailed(2, h(u"m").get()); }), 0, 11,
     kCancelled, std::nullopt},
    {"receipt status 3", nothing(), native([](auto &n) { n.ReceiptRequestFailed(3, h(u"gone").get()); }), 0, 11,
     Text(kPrefix + "gone"), std::nullopt},
    {"receipt status 9", nothing(), native([](auto &n) { n.ReceiptRequestFailed(9, h(u"m").get()); }), 0, 11,
     std::nullopt, std::nullopt},
    {"receipt parse null", nothing(), native([](auto &n) { n.ReceiptParseFailed(nullptr); }), 0, 11,
     Text("Error: Can not parse receipt: "), std::nullopt},
    {"receipt parse", nothing(), native([](auto &n) { n.ReceiptParseFailed(h(u"line 3").get()); }), 0, 11,
     Text("Error: Can not parse receipt: line 3"), std::nullopt},
    {"fulfilment through the Store",
     [](StoreFixture &, frontend::Store &, StoreDescription &d) {
         d.fulfilmentFailure = frontend::StatusFailure{2, std::nullopt};
     },
     [](auto &) { return qorWindowsStoreBillingRequestSecondAction(); }, 0, 10, kCancelled, std::nullopt},
    {"receipt through the Store",
     [](StoreFixture &, frontend::Store &, StoreDescription &d) {
         d.receiptParseFailure = std::optional<std::string>("bad");
     },
     [](auto &) { return qorWindowsStoreBillingRequestFirstAction(); }, 0, 11,
     Text("Error: Can not parse receipt: bad"), std::nullopt},
};

class StoreErrorTable : public StoreFixture, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(StoreErrorTable, EachFailureGivesItsCodeMessageAndProductAlone) {
    const ErrorCase &c = GetParam();
    StoreDescription d = catalogue();
    c.arrange(*this, *store_.get(), d);
    store_->setDescription(d);
    EXPECT_EQ(c.act(*native_.get()), c.result);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 1u) << "one error callback and nothing else";
    EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_ERROR);
    EXPECT_EQ(seen[0].error, c.code);
    EXPECT_EQ(seen[0].message, c.message);
    EXPECT_EQ(seen[0].productId, c.productId);
    EXPECT_EQ(qorWindowsStoreBillingGetError(), 0) << "the error slot is not touched";
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreErrorTable, ::testing::ValuesIn(kErrors), [](const auto &info) {
    std::string name = info.param.name;
    for (char &ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// ---- without a Store object

TEST_F(StoreBillingTest, WithoutAStoreObjectTheMembersGiveOneAndCallAndQueueNothing) {
    configSetValue("InAppBilling", "Win8BillingSimulateModeConfig", "sim", true);
    ASSERT_TRUE(store::storeShimGetHandler());
    store::storeShimReleaseHandler();
    ASSERT_FALSE(store::storeShimGetHandler()) << "the slot is empty";
    uint8_t flag = 7;
    const struct {
        const char *name;
        std::function<int32_t()> call;
    } cases[] = {
        {"Start with a value", [] { return qorWindowsStoreBillingStart(); }},
        {"GetCurrentAppData", [] { return qorWindowsStoreBillingGetCurrentAppData(); }},
        {"GetLicenseInformation", [] { return qorWindowsStoreBillingGetLicenseInformation(nullptr); }},
        {"GetLicenseInformation id", [] { return qorWindowsStoreBillingGetLicenseInformation("sword"); }},
        {"LoadListingInformation", [] { return qorWindowsStoreBillingLoadListingInformation(); }},
        {"RequestProductPurchase", [] { return qorWindowsStoreBillingRequestProductPurchase("sword"); }},
        {"QueryAppLicenseFlag", [&] { return qorWindowsStoreBillingQueryAppLicenseFlag(&flag); }},
        {"RequestFirstAction", [] { return qorWindowsStoreBillingRequestFirstAction(); }},
        {"RequestSecondAction", [] { return qorWindowsStoreBillingRequestSecondAction(); }},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(qorWindowsStoreBillingGetError(), 0) << c.name;
    }
    EXPECT_EQ(flag, 7);
    EXPECT_TRUE(dispatchAndTake().empty());
    EXPECT_TRUE(log_.lines().empty()) << "the Store was never called";
    // Entry 4 without a value does not need the object.
    configSetValue("InAppBilling", "Win8BillingSimulateModeConfig", "", true);
    EXPECT_EQ(qorWindowsStoreBillingStart(), 0);
}

// A Store that leaves its slot inside GetAppGuid or SelectProductLicense: the member's next fetch finds nothing.
class LeavingStore final : public rt::RuntimeClass<LeavingStore, IFrontEndStore> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.LeavingStore"; }
    HRESULT SetSimulateModeConfig(HSTRING) override { return S_OK; }
    HRESULT RequestFirstAction(bool *done) override { return *done = true, S_OK; }
    HRESULT GetLicenseText(HSTRING *text) override { return *text = nullptr, S_OK; }
    HRESULT GetLicenseFlag1(bool *flag) override { return *flag = true, S_OK; }
    HRESULT GetLicenseFlag2(bool *flag) override { return *flag = true, S_OK; }
    HRESULT GetAppGuid(GUID *guid) override {
        *guid = GUID{};
        frontEndSlot<IFrontEndStore>().unregister();
        return S_OK;
    }
    HRESULT GetAppLink(IUriRuntimeClass **link) override { return *link = nullptr, S_OK; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT FillProductLicenses(std::int32_t, std::int32_t *ignored) override { return *ignored = 0, S_OK; }
    HRESULT SelectProductLicense(HSTRING, bool *found) override {
        *found = true;
        frontEndSlot<IFrontEndStore>().unregister();
        return S_OK;
    }
    HRESULT GetProductLicenseFlag1(bool *flag) override { return *flag = true, S_OK; }
    HRESULT GetProductLicenseFlag2(bool *flag) override { return *flag = true, S_OK; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT LoadListingInformation(bool *accepted) override { return *accepted = true, S_OK; }
    HRESULT RequestProductPurchase(HSTRING, bool *accepted) override { return *accepted = true, S_OK; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT RequestSecondAction(bool *done) override { return *done = true, S_OK; }
};

TEST_F(StoreBillingTest, AStoreGoneBetweenTwoFetchesIsAFailedCallNotACallThroughNull) {
    const struct {
        std::function<int32_t()> call;
        int32_t code;
        const char *message;
        Text productId;
    } cases[] = {
        {[] { return qorWindowsStoreBillingGetCurrentAppData(); }, 1, "Error retrieving current app data.",
         std::nullopt},
        {[] { return qorWindowsStoreBillingGetLicenseInformation("sword"); }, 3, "Error loading license information.",
         Text("sword")},
    };
    for (const auto &c : cases) {
        frontEndSlot<IFrontEndStore>().unregister();
        auto leaving = rt::ComPtr<LeavingStore>::attach(new LeavingStore());
        ASSERT_TRUE(frontEndSlot<IFrontEndStore>().registerObject(leaving.get()));
        EXPECT_EQ(c.call(), 0);
        const std::vector<Seen> seen = dispatchAndTake();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].id, QOR_STORE_CALLBACK_ERROR);
        EXPECT_EQ(seen[0].error, c.code);
        EXPECT_EQ(seen[0].message, Text(c.message));
        EXPECT_EQ(seen[0].productId, c.productId);
    }
}

// ---- handles and deliveries the front end gets wrong

TEST_F(StoreBillingTest, ASecondDeliveryAndForgedOrStaleHandlesDoNothing) {
    int32_t listingHandle = 0, listHandle = 0;
    ASSERT_EQ(native_->NewListing(nullptr, nullptr, nullptr, 0, nullptr, 1, &listingHandle), S_OK);
    ASSERT_EQ(native_->NewUnfulfilledList(1, &listHandle), S_OK);
    EXPECT_NE(listingHandle, listHandle);
    EXPECT_EQ(store::liveHandleCount(), 2);
    for (int32_t forged : {0, -1, INT32_MAX, listingHandle + listHandle + 100}) {
        native_->SetListingEntry(forged, 0, h(u"x").get(), nullptr, nullptr, 0);
        native_->DeliverListing(forged, 0);
        native_->SetUnfulfilledEntry(forged, 0, h(u"x").get(), nullptr, nullptr);
        native_->DeliverUnfulfilledList(forged);
        native_->SetLicenseCount(forged, 3);
        native_->SetLicense(forged, 0, true, h(u"x").get(), true);
    }
    // A handle of one kind used as the other names nothing.
    native_->DeliverUnfulfilledList(listingHandle);
    native_->DeliverListing(listHandle, 0);
    native_->SetLicenseCount(listingHandle, 1);
    EXPECT_TRUE(dispatchAndTake().empty());
    native_->DeliverListing(listingHandle, 0);
    native_->DeliverListing(listingHandle, 0);
    native_->SetListingEntry(listingHandle, 0, h(u"late").get(), nullptr, nullptr, 0);
    native_->DeliverUnfulfilledList(listHandle);
    native_->DeliverUnfulfilledList(listHandle);
    const std::vector<Seen> seen = dispatchAndTake();
    ASSERT_EQ(seen.size(), 2u) << "one delivery each";
    EXPECT_TRUE(seen[0].entryNull[0]);
    EXPECT_EQ(store::liveHandleCount(), 0);
    int32_t next = 0;
    native_->NewListing(nullptr, nullptr, nullptr, 0, nullptr, 0, &next);
    EXPECT_GT(next, std::max(listingHandle, listHandle)) << "ids are never reused";
    native_->DeliverListing(next, 0);
    dispatchAndTake();
}

TEST_F(StoreBillingTest, AReceiptOfAnotherClassFailsAndQueuesNothing) {
    rt::ComPtr<__ICProductReceiptDataRTPublicNonVirtuals> product;
    ASSERT_EQ(native_->NewProductReceipt(product.put()), S_OK);
    rt::ComPtr<__ICApplicationReceiptDataRTPublicNonVirtuals> app;
    ASSERT_EQ(native_->NewAppReceipt(app.put()), S_OK);
    EXPECT_EQ(
        native_->DeliverAppReceipt(reinterpret_cast<__ICApplicationReceiptDataRTPublicNonVirtuals *>(product.get())),
        E_NOINTERFACE);
    EXPECT_EQ(native_->DeliverProductReceipt(reinterpret_cast<__ICProductReceiptDataRTPublicNonVirtuals *>(app.get())),
              E_NOINTERFACE);
    // A null receipt queues nothing either.
    EXPECT_EQ(native_->DeliverProductReceipt(nullptr), S_OK);
    EXPECT_TRUE(dispatchAndTake().empty());
}

TEST_F(StoreBillingTest, DeliveriesWithoutAListenerLeaveNothingBehind) {
    for (int32_t id = 0; id < QOR_STORE_CALLBACK_COUNT; ++id)
        qorWindowsStoreBillingUnregister(id, onCallback);
    EXPECT_EQ(qorWindowsStoreBillingRequestProductPurchase(kSword), 0);
    EXPECT_EQ(qorWindowsStoreBillingRequestFirstAction(), 0);
    EXPECT_EQ(qorWindowsStoreBillingRequestSecondAction(), 0);
    EXPECT_EQ(qorWindowsStoreBillingLoadListingInformation(), 0);
    EXPECT_EQ(qorWindowsStoreBillingGetCurrentAppData(), 0);
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation(nullptr), 0);
    EXPECT_EQ(qorWindowsStoreBillingGetLicenseInformation("axe"), 0);
    native_->DeliverBuyFullStatus(1);
    EXPECT_TRUE(dispatchAndTake().empty());
    EXPECT_EQ(store::liveHandleCount(), 0);
    // LeakSanitizer checks at exit that every holder, receipt and text was freed.
}

TEST_F(StoreBillingTest, TheStoreLogsEveryCall) {
    qorWindowsStoreBillingLoadListingInformation();
    dispatchAndTake();
    const std::vector<std::string> lines = log_.lines();
    ASSERT_FALSE(lines.empty());
    bool sawRequest = false, sawDelivery = false;
    for (const std::string &l : lines) {
        sawRequest = sawRequest || l.rfind("store LoadListingInformation", 0) == 0;
        sawDelivery = sawDelivery || l.rfind("store DeliverListing", 0) == 0;
    }
    EXPECT_TRUE(sawRequest);
    EXPECT_TRUE(sawDelivery);
}

} // namespace
