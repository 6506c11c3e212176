// The qorWindowsStoreBilling extension: the application's calls go to the front end's Store object, and every
// result comes back as a callback whose record lives in a holder until the application's callbacks for it have
// run. The holders, the error report and the pieces qorWindowsStoreBillingNative calls are here too.
//
// Handles the front end gets (licence, listing and consumable-list handles) are ids from one table, never
// addresses: an id is issued once per run, a listing or list id names its holder from creation to delivery and
// a licence id its record only while the front end's FillProductLicenses runs. An id that names nothing is
// ignored.
#pragma once

#include <cstdint>
#include <memory>

#include "core/ext/ext_registry.h"
#include "ext/store/store_receipts.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/string.h"
#include "qor/store.h"
#include "qor_native/front_end.h"

namespace store {

constexpr uint32_t kStoreHash = extNameHash("qorWindowsStoreBilling");

extern void *const kStoreMembers[QOR_STORE_MEMBER_COUNT];

// ---- record holders

// The base of every holder: the event queue's completion destroys it through this.
class CCompletion {
public:
    virtual ~CCompletion() = default;
};

// A holder that yields a pointer to its record, the event's payload.
template <class Record> class CBillingNative_wrapper : public CCompletion {
public:
    virtual const Record *record() const = 0;
};

// A holder that keeps its record by value.
template <class Record> class CBilling_wrapper : public CBillingNative_wrapper<Record> {
public:
    const Record *record() const override { return &data; }
    Record data{};
};

class CBillingErrorData_wrapper final : public CBilling_wrapper<qorWindowsStoreBillingErrorData> {
public:
    ~CBillingErrorData_wrapper() override;
};
class CBillingCurrentAppData_wrapper final : public CBilling_wrapper<qorWindowsStoreBillingCurrentAppData> {
public:
    ~CBillingCurrentAppData_wrapper() override;
};
class CBillingListingInformation_wrapper final : public CBilling_wrapper<qorWindowsStoreBillingListingInformation> {
public:
    ~CBillingListingInformation_wrapper() override;
};
class CBillingLicenseInformation_wrapper final : public CBilling_wrapper<qorWindowsStoreBillingLicenseInformation> {
public:
    ~CBillingLicenseInformation_wrapper() override;
};
class CBillingProductLicenseData_wrapper final : public CBilling_wrapper<qorWindowsStoreBillingProductLicenseData> {
public:
    ~CBillingProductLicenseData_wrapper() override;
};
class CBillingUnfulfilledConsumable_wrapper final
    : public CBilling_wrapper<qorWindowsStoreBillingUnfulfilledConsumableList> {
public:
    ~CBillingUnfulfilledConsumable_wrapper() override;
};

// Receipt holders keep a reference to the receipt and yield its record.
class CApplicationReceiptData_wrapper final : public CBillingNative_wrapper<CApplicationReceiptDataRT_native> {
public:
    explicit CApplicationReceiptData_wrapper(rt::ComPtr<qor_native::CApplicationReceiptDataRT> receipt)
        : receipt_(std::move(receipt)) {}
    const CApplicationReceiptDataRT_native *record() const override { return &receipt_->record(); }

private:
    rt::ComPtr<qor_native::CApplicationReceiptDataRT> receipt_;
};
class CProductReceiptData_wrapper final : public CBillingNative_wrapper<CProductReceiptDataRT_native> {
public:
    explicit CProductReceiptData_wrapper(rt::ComPtr<qor_native::CProductReceiptDataRT> receipt)
        : receipt_(std::move(receipt)) {}
    const CProductReceiptDataRT_native *record() const override { return &receipt_->record(); }

private:
    rt::ComPtr<qor_native::CProductReceiptDataRT> receipt_;
};

class CBuyFullStatus final : public CCompletion {
public:
    explicit CBuyFullStatus(int32_t value) : status(value) {}
    int32_t status;
};

// The completion of every event the extension queues: destroys the holder.
void billingCompletionRelease(int32_t device, int32_t callbackId, void *payload, void *target, int32_t lastResult,
                              void *completionData);

// Queues callback 0 with the code, a copy of the message (null stays null) and the product id, a UTF-8 text the
// holder takes over (null for none). The extension's error slot is not touched.
void billingReportError(int32_t code, const char *message, char *productId);

// ---- the front end's Store object

// The registered Store object with a reference of the caller's own, or null.
rt::ComPtr<IFrontEndStore> storeShimGetHandler();
// Empties the slot.
void storeShimReleaseHandler();

// ---- the licence handle of FillProductLicenses

// The record is named by a new id until licenceHandleEnd.
int32_t licenceHandleBegin(qorWindowsStoreBillingLicenseInformation *record);
void licenceHandleEnd(int32_t handle);

// ---- qorWindowsStoreBillingNative's calls, from any front-end thread. A failure raises a platform exception.

void nativeSetLicenseCount(int32_t handle, int32_t count);
void nativeSetLicense(int32_t handle, int32_t index, bool flag1, HSTRING productId, bool flag2);
int32_t nativeNewListing(HSTRING text1, HSTRING text2, HSTRING text3, int32_t value, HSTRING text4, int32_t count);
void nativeSetListingEntry(int32_t handle, int32_t index, HSTRING text1, HSTRING text2, HSTRING text3, int32_t value);
void nativeDeliverListing(int32_t handle);
void nativeListingFailed();
// The receipt's default interface is asked for its class; another object fails with that query's result.
void nativeDeliverProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals *receipt);
void nativeNotPurchased(HSTRING productId);
void nativePurchaseFailed(HSTRING productId, int32_t status, HSTRING message);
int32_t nativeNewUnfulfilledList(uint32_t count);
void nativeSetUnfulfilledEntry(int32_t handle, int32_t index, HSTRING text1, HSTRING text2, HSTRING text3);
void nativeDeliverUnfulfilledList(int32_t handle);
void nativeFulfillmentFailed(int32_t status, HSTRING message);
void nativeDeliverAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals *receipt);
void nativeReceiptRequestFailed(int32_t status, HSTRING message);
void nativeReceiptParseFailed(HSTRING message);
void nativeDeliverBuyFullStatus(int32_t status);

// The buy-full status the application sees for the front end's: 1 to 4, 2 to 5, 3 to 7, anything else 0.
int32_t buyFullStatusOf(int32_t frontEndStatus);

// Live handles (listing and list holders not delivered, licence records being filled), for tests.
int32_t liveHandleCount();

} // namespace store

extern "C" {
int32_t qorWindowsStoreBillingRegister(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn, void *userData);
int32_t qorWindowsStoreBillingUnregister(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn);
int32_t qorWindowsStoreBillingReserved2();
int32_t qorWindowsStoreBillingGetError();
int32_t qorWindowsStoreBillingStart();
int32_t qorWindowsStoreBillingGetCurrentAppData();
int32_t qorWindowsStoreBillingGetLicenseInformation(const char *productId);
int32_t qorWindowsStoreBillingLoadListingInformation();
int32_t qorWindowsStoreBillingRequestProductPurchase(const char *productId);
int32_t qorWindowsStoreBillingReserved10();
int32_t qorWindowsStoreBillingReserved11();
int32_t qorWindowsStoreBillingQueryAppLicenseFlag(uint8_t *flag);
int32_t qorWindowsStoreBillingRequestFirstAction();
int32_t qorWindowsStoreBillingRequestSecondAction();
}
