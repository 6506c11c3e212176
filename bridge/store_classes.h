// qorWindowsStoreBillingNative: the front end's Store delivers licences, the listing, purchase outcomes, receipts,
// the unfulfilled consumables and the buy-full status through it, from any of its threads.
#pragma once

#include "bridge/native_classes.h"

namespace qor_native {

// Declares no fields of its own, so related calls are tied together only by the integer handles
// passed between them. Lists are built in steps: a New call returns a handle, a Set call fills one
// index at a time, and a Deliver call hands over the finished list. Receipts travel as objects
// instead, created by a New call and passed back to the matching Deliver call.
class qorWindowsStoreBillingNative final
    : public ::bridge::NativeInterfaceClass<qorWindowsStoreBillingNative,
                                            __IqorWindowsStoreBillingNativePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(qorWindowsStoreBillingNative); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(qorWindowsStoreBillingNative); }

    HRESULT SetLicenseCount(std::int32_t licenseHandle, std::int32_t count) override;
    HRESULT SetLicense(std::int32_t licenseHandle, std::int32_t index, bool flag1, HSTRING productId,
                       bool flag2) override;
    // The handle written to listingHandle is the one SetListingEntry and DeliverListing expect.
    HRESULT NewListing(HSTRING text1, HSTRING text2, HSTRING text3, std::int32_t value, HSTRING text4,
                       std::int32_t count, std::int32_t *listingHandle) override;
    HRESULT SetListingEntry(std::int32_t listingHandle, std::int32_t index, HSTRING text1, HSTRING text2, HSTRING text3,
                            std::int32_t value) override;
    // The second argument has no effect on the delivery.
    HRESULT DeliverListing(std::int32_t listingHandle, std::int32_t ignored) override;
    HRESULT ListingFailed() override;
    HRESULT DeliverProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals *receipt) override;
    HRESULT NotPurchased(HSTRING productId) override;
    HRESULT PurchaseFailed(HSTRING productId, std::int32_t status, HSTRING message) override;
    // Starts a list separate from the listing; its handle belongs with SetUnfulfilledEntry and
    // DeliverUnfulfilledList.
    HRESULT NewUnfulfilledList(std::uint32_t count, std::int32_t *listHandle) override;
    HRESULT SetUnfulfilledEntry(std::int32_t listHandle, std::int32_t index, HSTRING text1, HSTRING text2,
                                HSTRING text3) override;
    HRESULT DeliverUnfulfilledList(std::int32_t listHandle) override;
    HRESULT FulfillmentFailed(std::int32_t status, HSTRING message) override;
    HRESULT DeliverAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals *receipt) override;
    HRESULT ReceiptRequestFailed(std::int32_t status, HSTRING message) override;
    HRESULT ReceiptParseFailed(HSTRING message) override;
    // Gives the caller a new receipt object through the out pointer, to be delivered with
    // DeliverProductReceipt.
    HRESULT NewProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals **receipt) override;
    HRESULT NewAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals **receipt) override;
    HRESULT DeliverBuyFullStatus(std::int32_t status) override;
};

} // namespace qor_native
