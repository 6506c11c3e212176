// The Store billing extension over the service fixture: the front end's simulated Store registered and attached
// to a qorWindowsStoreBillingNative of the runtime, the extension's table looked up, and a listener registered for
// every callback id that copies what each callback's record held (texts as strings, absent ones marked) while
// the callback runs.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridge/store_classes.h"
#include "core/device/device_yield.h"
#include "core/ext/ext_entries.h"
#include "ext/store/store_billing.h"
#include "frontend/store.h"
#include "qor/store.h"
#include "support/service_fixture.h"

namespace store_test {

using Text = std::optional<std::string>;

// A null pointer becomes an empty optional, while "" becomes a present string of length zero, so a
// test can tell an absent text from a blank one.
inline Text textOf(const char *p) { return p ? Text(p) : std::nullopt; }

// What one callback saw.
struct Seen {
    // Stays -1 only in a record that copyOf did not fill.
    int32_t id = -1;
    int32_t error = 0;
    Text message, productId;
    uint8_t flag1 = 0, flag2 = 0;
    Text appGuid, appLink, licenseText;
    int32_t count = 0;
    // Starts true and is written only for the ids whose record carries a table, so for the other
    // ids it says nothing.
    bool tableNull = true;
    std::vector<std::vector<Text>> entries; // per entry: its texts; an absent entry is empty
    // For license entries this holds the two flags packed into one number. Unfulfilled consumables
    // leave it empty.
    std::vector<int32_t> values;            // per entry: its value (listing, receipt entries)
    // Runs parallel to entries where the table holds pointers. It stays empty for app receipts,
    // whose entries are structs stored in the array itself.
    std::vector<bool> entryNull;
    std::vector<Text> texts; // the record's own texts in field order (receipts, listing header)
    int32_t value = 0, valueCopy = 0;
    // For a listing the same field means that some entry had a reserved field set.
    bool aliased = false; // a product receipt's copies are the same pointers as their originals
};

class StoreFixture : public service_test::ServiceFixture {
protected:
    // The store is in its front-end slot before the lookup, because the lookup starts the
    // extension. Listeners come last, since registering them needs the extension running.
    void SetUp() override {
        startRuntime(false);
        store_ = rt::ComPtr<frontend::Store>::attach(new frontend::Store(&log_));
        native_ = rt::ComPtr<qor_native::qorWindowsStoreBillingNative>::attach(
            new qor_native::qorWindowsStoreBillingNative());
        store_->attach(native_);
        ASSERT_TRUE(frontEndSlot<IFrontEndStore>().registerObject(store_.get()));
        ASSERT_TRUE(lookUp("qorWindowsStoreBilling", members_));
        // The list is static and outlives each fixture object, so callbacks left by an earlier
        // test in the same process are dropped here.
        seen().clear();
        // The id itself travels as the user data pointer and is cast back in onCallback; id 0
        // therefore arrives as a null pointer.
        for (int32_t id = 0; id < QOR_STORE_CALLBACK_COUNT; ++id)
            ASSERT_EQ(qorWindowsStoreBillingRegister(id, onCallback, reinterpret_cast<void *>(intptr_t{id})), 0);
    }
    // The store is shut down first and the queue is run once more while the event modules still
    // exist; the base TearDown then stops them. The slot is emptied only after that, so the store
    // stays registered while the extension is being stopped. Callbacks run here still land in
    // seen(), which the next SetUp clears.
    void TearDown() override {
        store_->shutdown();
        dispatch();
        ServiceFixture::TearDown();
        frontEndSlot<IFrontEndStore>().unregister();
        store_->attach(nullptr);
    }

    static void dispatch() { qorDeviceYield(0); }

    // The callbacks run so far, then forgotten.
    static std::vector<Seen> take() {
        // Swapping under the lock takes and empties the list in one step, so a callback recorded
        // meanwhile falls wholly into this batch or the next.
        std::lock_guard lock(mutex());
        std::vector<Seen> out;
        out.swap(seen());
        return out;
    }
    // Runs the queued events and takes what they gave.
    static std::vector<Seen> dispatchAndTake() {
        // The mutex must not be held here: onCallback locks it too, and it is not recursive, so a
        // callback run by the yield on this thread would deadlock.
        dispatch();
        return take();
    }

    static std::mutex &mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<Seen> &seen() {
        static std::vector<Seen> v;
        return v;
    }

    // The listener of every id, given the id as its user data.
    static int32_t onCallback(void *payload, void *userData) {
        // The copy is finished before the lock is taken, so the mutex covers only the push.
        Seen s = copyOf(static_cast<int32_t>(reinterpret_cast<intptr_t>(userData)), payload);
        std::lock_guard lock(mutex());
        seen().push_back(std::move(s));
        return 0;
    }

    // The id alone decides which record type the payload is cast to, so it must be the id the
    // listener was registered under. Fields the record does not have keep their defaults.
    static Seen copyOf(int32_t id, const void *payload) {
        Seen s;
        s.id = id;
        switch (id) {
        case QOR_STORE_CALLBACK_ERROR: {
            const auto *r = static_cast<const qorWindowsStoreBillingErrorData *>(payload);
            s.error = r->error;
            s.message = textOf(r->message);
            s.productId = textOf(r->productId);
            break;
        }
        case QOR_STORE_CALLBACK_CURRENT_APP: {
            const auto *r = static_cast<const qorWindowsStoreBillingCurrentAppData *>(payload);
            s.flag1 = r->licenseFlag1;
            s.flag2 = r->licenseFlag2;
            s.appGuid = textOf(r->appGuid);
            s.appLink = textOf(r->appLink);
            s.licenseText = textOf(r->licenseText);
            break;
        }
        case QOR_STORE_CALLBACK_LISTING: {
            const auto *r = static_cast<const qorWindowsStoreBillingListingInformation *>(payload);
            s.texts = {textOf(r->text1), textOf(r->text2), textOf(r->text3), textOf(r->text4)};
            s.value = r->value;
            s.count = r->productListingCount;
            s.tableNull = r->productListings == nullptr;
            // A null table gives no entries whatever the count says; count and tableNull still
            // show the mismatch.
            for (int32_t i = 0; r->productListings && i < r->productListingCount; ++i) {
                const qorWindowsStoreBillingProductListing *e = r->productListings[i];
                // A null entry keeps its place in all three vectors. With three entries and the
                // second null, entryNull is {false, true, false}, entries[1] is empty and
                // values[1] is 0.
                s.entryNull.push_back(e == nullptr);
                s.entries.push_back(e ? std::vector<Text>{textOf(e->text1), textOf(e->text2), textOf(e->text3)}
                                      : std::vector<Text>{});
                s.values.push_back(e ? e->value : 0);
                if (e && (e->reserved1 || e->reserved2 || e->reserved3 || e->reservedList || e->reservedListCount))
                    s.aliased = true; // reserved fields set: marked for the test to refuse
            }
            break;
        }
        case QOR_STORE_CALLBACK_LICENSE: {
            const auto *r = static_cast<const qorWindowsStoreBillingLicenseInformation *>(payload);
            s.flag1 = r->licenseFlag1;
            s.flag2 = r->licenseFlag2;
            s.licenseText = textOf(r->licenseText);
            s.count = r->productLicenseCount;
            s.tableNull = r->productLicenses == nullptr;
            for (int32_t i = 0; r->productLicenses && i < r->productLicenseCount; ++i) {
                const qorWindowsStoreBillingProductLicenseData *e = r->productLicenses[i];
                s.entryNull.push_back(e == nullptr);
                s.entries.push_back(e ? std::vector<Text>{textOf(e->productId)} : std::vector<Text>{});
                // Flags 1 and 0 give 2, and 1 and 1 give 3; -1 marks a null entry, which 0/1 flags
                // cannot produce.
                s.values.push_back(e ? e->flag1 * 2 + e->flag2 : -1);
            }
            break;
        }
        case QOR_STORE_CALLBACK_PRODUCT_LICENSE: {
            const auto *r = static_cast<const qorWindowsStoreBillingProductLicenseData *>(payload);
            s.flag1 = r->flag1;
            s.flag2 = r->flag2;
            s.productId = textOf(r->productId);
            break;
        }
        case QOR_STORE_CALLBACK_PRODUCT_RECEIPT: {
            const auto *r = static_cast<const CProductReceiptDataRT_native *>(payload);
            // Listed in field order, so the index in texts equals the number in the field's name.
            for (const char *t : {r->text0, r->text1, r->text2, r->text3, r->text4, r->text5, r->text6, r->text7,
                                  r->text8, r->text9, r->text10, r->text11, r->text12, r->text13})
                s.texts.push_back(textOf(t));
            s.value = r->value;
            s.valueCopy = r->valueCopy;
            // Pointers are compared, not characters: an equal text in separate storage gives
            // false, and two nulls count as the same. It has to be done here, as Seen keeps only
            // strings.
            s.aliased = r->text1Copy == r->text1 && r->text4Copy == r->text4 && r->text5Copy == r->text5 &&
                        r->text6Copy == r->text6 && r->text7Copy == r->text7;
            break;
        }
        case QOR_STORE_CALLBACK_UNFULFILLED: {
            const auto *r = static_cast<const qorWindowsStoreBillingUnfulfilledConsumableList *>(payload);
            s.count = static_cast<int32_t>(r->consumableCount);
            s.tableNull = r->consumables == nullptr;
            for (uint32_t i = 0; r->consumables && i < r->consumableCount; ++i) {
                const qorWindowsStoreBillingUnfulfilledConsumable *e = r->consumables[i];
                s.entryNull.push_back(e == nullptr);
                s.entries.push_back(e ? std::vector<Text>{textOf(e->text1), textOf(e->text2), textOf(e->text3)}
                                      : std::vector<Text>{});
            }
            break;
        }
        case QOR_STORE_CALLBACK_APP_RECEIPT: {
            const auto *r = static_cast<const CApplicationReceiptDataRT_native *>(payload);
            // The trailing text follows text0 to text7 and so ends up at index 8.
            for (const char *t :
                 {r->text0, r->text1, r->text2, r->text3, r->text4, r->text5, r->text6, r->text7, r->trailingText})
                s.texts.push_back(textOf(t));
            s.count = r->productReceiptCount;
            s.tableNull = r->productReceipts == nullptr;
            for (int32_t i = 0; r->productReceipts && i < r->productReceiptCount; ++i) {
                const ProductReceiptEntry &e = r->productReceipts[i];
                s.entries.push_back(
                    {textOf(e.text0), textOf(e.text1), textOf(e.text2), textOf(e.text3), textOf(e.text4)});
                s.values.push_back(e.value);
            }
            break;
        }
        case QOR_STORE_CALLBACK_BUY_FULL_STATUS:
            // The payload is the status number itself, not a record.
            s.value = *static_cast<const int32_t *>(payload);
            break;
        // An id without a case is still recorded, with nothing but its number.
        default:
            break;
        }
        return s;
    }

    // Declared before store_, which is given its address, so that it is destroyed after that
    // pointer.
    frontend::ServiceLog log_;
    rt::ComPtr<frontend::Store> store_;
    rt::ComPtr<qor_native::qorWindowsStoreBillingNative> native_;
    void *members_[QOR_STORE_MEMBER_COUNT] = {};
};

} // namespace store_test
