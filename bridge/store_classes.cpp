// The Store billing native interface: each method hands its arguments to the Store extension.
#include "bridge/store_classes.h"

#include "core/shims/shim_abi_call.h"
#include "ext/store/store_billing.h"
#include "ext/store/store_receipts.h"

namespace qor_native {

// No method of this class makes a licence handle, so the caller must already hold one from
// elsewhere, unlike the listing and unfulfilled handles.
HRESULT qorWindowsStoreBillingNative::SetLicenseCount(std::int32_t handle, std::int32_t count) {
    return bridge::abiCall([&] { store::nativeSetLicenseCount(handle, count); });
}

// The two flags stand on either side of productId and share a type, so swapping them would still
// compile; keep the order the same in the header and in the forwarded call.
HRESULT qorWindowsStoreBillingNative::SetLicense(std::int32_t handle, std::int32_t index, bool flag1, HSTRING productId,
                                                 bool flag2) {
    return bridge::abiCall([&] { store::nativeSetLicense(handle, index, flag1, productId, flag2); });
}

// The body returns the new handle and never touches the out pointer, which goes to abiCall
// separately. The entry count is given here, before any entry is set.
HRESULT qorWindowsStoreBillingNative::NewListing(HSTRING text1, HSTRING text2, HSTRING text3, std::int32_t value,
                                                 HSTRING text4, std::int32_t count, std::int32_t *handle) {
    return bridge::abiCall(handle, [&] { return store::nativeNewListing(text1, text2, text3, value, text4, count); });
}

// Takes the handle that NewListing gave out. The index is passed on as received; this layer does
// not compare it with the listing's count.
HRESULT qorWindowsStoreBillingNative::SetListingEntry(std::int32_t handle, std::int32_t index, HSTRING text1,
                                                      HSTRING text2, HSTRING text3, std::int32_t value) {
    return bridge::abiCall([&] { store::nativeSetListingEntry(handle, index, text1, text2, text3, value); });
}

// The second parameter stays unnamed because the interface demands it but nothing reads it: (7, 0)
// and (7, 3) both become nativeDeliverListing(7).
HRESULT qorWindowsStoreBillingNative::DeliverListing(std::int32_t handle, std::int32_t) {
    return bridge::abiCall([&] { store::nativeDeliverListing(handle); });
}

// Carries no handle, status or message, so the extension learns only that the listing failed.
HRESULT qorWindowsStoreBillingNative::ListingFailed() {
    return bridge::abiCall([] { store::nativeListingFailed(); });
}

// The receipt pointer is passed on as it came; this method itself neither adds nor releases a
// reference.
HRESULT qorWindowsStoreBillingNative::DeliverProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals *receipt) {
    return bridge::abiCall([&] { store::nativeDeliverProductReceipt(receipt); });
}

HRESULT qorWindowsStoreBillingNative::NotPurchased(HSTRING productId) {
    return bridge::abiCall([&] { store::nativeNotPurchased(productId); });
}

// Unlike NotPurchased, this outcome brings a status and a message along with the product.
HRESULT qorWindowsStoreBillingNative::PurchaseFailed(HSTRING productId, std::int32_t status, HSTRING message) {
    return bridge::abiCall([&] { store::nativePurchaseFailed(productId, status, message); });
}

// The count is unsigned here, while SetUnfulfilledEntry takes a signed index.
HRESULT qorWindowsStoreBillingNative::NewUnfulfilledList(std::uint32_t count, std::int32_t *handle) {
    return bridge::abiCall(handle, [&] { return store::nativeNewUnfulfilledList(count); });
}

HRESULT qorWindowsStoreBillingNative::SetUnfulfilledEntry(std::int32_t handle, std::int32_t index, HSTRING text1,
                                                          HSTRING text2, HSTRING text3) {
    return bridge::abiCall([&] { store::nativeSetUnfulfilledEntry(handle, index, text1, text2, text3); });
}

HRESULT qorWindowsStoreBillingNative::DeliverUnfulfilledList(std::int32_t handle) {
    return bridge::abiCall([&] { store::nativeDeliverUnfulfilledList(handle); });
}

HRESULT qorWindowsStoreBillingNative::FulfillmentFailed(std::int32_t status, HSTRING message) {
    return bridge::abiCall([&] { store::nativeFulfillmentFailed(status, message); });
}

HRESULT qorWindowsStoreBillingNative::DeliverAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals *receipt) {
    return bridge::abiCall([&] { store::nativeDeliverAppReceipt(receipt); });
}

HRESULT qorWindowsStoreBillingNative::ReceiptRequestFailed(std::int32_t status, HSTRING message) {
    return bridge::abiCall([&] { store::nativeReceiptRequestFailed(status, message); });
}

HRESULT qorWindowsStoreBillingNative::ReceiptParseFailed(HSTRING message) {
    return bridge::abiCall([&] { store::nativeReceiptParseFailed(message); });
}

// Calls no store function: the empty receipt object is created here, and has the interface type
// that DeliverProductReceipt later accepts. The lambda returns a ComPtr made with attach, so the
// new object has an owner from the start.
HRESULT qorWindowsStoreBillingNative::NewProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals **receipt) {
    return bridge::abiCall(receipt,
                           [] { return rt::ComPtr<CProductReceiptDataRT>::attach(new CProductReceiptDataRT); });
}

// The application-receipt counterpart of NewProductReceipt; its object suits DeliverAppReceipt,
// not DeliverProductReceipt, since the interface types differ.
HRESULT qorWindowsStoreBillingNative::NewAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals **receipt) {
    return bridge::abiCall(receipt,
                           [] { return rt::ComPtr<CApplicationReceiptDataRT>::attach(new CApplicationReceiptDataRT); });
}

HRESULT qorWindowsStoreBillingNative::DeliverBuyFullStatus(std::int32_t status) {
    return bridge::abiCall([&] { store::nativeDeliverBuyFullStatus(status); });
}

} // namespace qor_native
