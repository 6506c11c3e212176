// The two receipt classes the front end fills for the Store billing extension: CApplicationReceiptDataRT and
// CProductReceiptDataRT. Each owns a plain record (include/qor/store.h) whose texts are UTF-8 copies of what the
// setters were given; the record is what the application's receipt callback reads. Close ends the setters; the
// texts stay until the object's last release, so a receipt closed while its delivery is queued (the queued
// holder keeps a reference) is still whole when the application's callback reads it.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/shims/shim_abi_call.h"
#include "core/shims/shim_bridge_class.h"
#include "core/shims/shim_factories.h"
#include "platform/rt/closable.h"
#include "qor/store.h"
#include "qor_native/runtime_classes.h"

static_assert(sizeof(ProductReceiptEntry) == 48, "a receipt entry as the application lays it out");
static_assert(sizeof(CApplicationReceiptDataRT_native) == 88, "the application receipt as the application sees it");
static_assert(sizeof(CProductReceiptDataRT_native) == 168, "the product receipt as the application sees it");

namespace store {

// The most entries a table the front end sizes may have (receipt entries, licences, listing entries,
// consumables); a larger count is refused as too large for memory.
constexpr int64_t kMaxTableEntries = 65536;

// A UTF-8 copy of the string (null for a null or empty one), freed with freeText.
char *copyText(HSTRING text);
// A copy of UTF-8 text (null for null).
char *copyText(const char *text);
void freeText(const char *text);
// Frees a listing entry the store made: its texts, its list and the entry (nothing for null).
void releaseListingEntry(qorWindowsStoreBillingProductListing *entry);

} // namespace store

namespace qor_native {

class CApplicationReceiptDataRT final
    : public bridge::BridgeClass<CApplicationReceiptDataRT, __ICApplicationReceiptDataRTPublicNonVirtuals,
                                 IApplicationReceiptDataRT, IClosable> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(CApplicationReceiptDataRT); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(CApplicationReceiptDataRT); }
    using DefaultInterface = __ICApplicationReceiptDataRTPublicNonVirtuals;
    using Factory = bridge::ClassFactory<CApplicationReceiptDataRT, true>;

    CApplicationReceiptDataRT() = default;
    ~CApplicationReceiptDataRT();

    HRESULT SetText1(HSTRING value) override;
    HRESULT SetText2(HSTRING value) override;
    HRESULT SetText3(HSTRING value) override;
    HRESULT SetText0(HSTRING value) override;
    HRESULT SetText5(HSTRING value) override;
    HRESULT SetText4(HSTRING value) override;
    HRESULT SetText7(HSTRING value) override;
    HRESULT SetText6(HSTRING value) override;
    HRESULT SetProductReceiptCount(std::int32_t count) override;
    HRESULT SetProductReceiptText0(std::int32_t index, HSTRING value) override;
    HRESULT SetProductReceiptText1(std::int32_t index, HSTRING value) override;
    HRESULT SetProductReceiptText2(std::int32_t index, HSTRING value) override;
    HRESULT SetProductReceiptText3(std::int32_t index, HSTRING value) override;
    HRESULT SetProductReceiptText4(std::int32_t index, HSTRING value) override;
    HRESULT SetProductReceiptValue(std::int32_t index, std::int32_t value) override;
    HRESULT SetTrailingText(HSTRING value) override;
    HRESULT Close() override;

    const CApplicationReceiptDataRT_native &record() const { return record_; }
    bool isClosed() const { return closed_.isClosed(); }

private:
    HRESULT setText(const char *CApplicationReceiptDataRT_native::*field, HSTRING value);
    HRESULT setEntryText(std::int32_t index, const char *ProductReceiptEntry::*field, HSTRING value);
    void releaseEntries();

    rt::ClosedFlag closed_;
    CApplicationReceiptDataRT_native record_{};
};

class CProductReceiptDataRT final
    : public bridge::BridgeClass<CProductReceiptDataRT, __ICProductReceiptDataRTPublicNonVirtuals,
                                 IProductReceiptDataRT, IClosable> {
public:
    static std::u16string_view runtimeClassName() { return QOR_NATIVE_CLASS_NAME(CProductReceiptDataRT); }
    static std::u16string_view factoryClassName() { return QOR_NATIVE_FACTORY_NAME(CProductReceiptDataRT); }
    using DefaultInterface = __ICProductReceiptDataRTPublicNonVirtuals;
    using Factory = bridge::ClassFactory<CProductReceiptDataRT, true>;

    CProductReceiptDataRT() = default;
    ~CProductReceiptDataRT();

    HRESULT SetText1(HSTRING value) override;
    HRESULT SetText2(HSTRING value) override;
    HRESULT SetText3(HSTRING value) override;
    HRESULT SetText0(HSTRING value) override;
    HRESULT SetText4(HSTRING value) override;
    HRESULT SetText5(HSTRING value) override;
    HRESULT SetText6(HSTRING value) override;
    HRESULT SetText7(HSTRING value) override;
    HRESULT SetText8(HSTRING value) override;
    HRESULT SetValue(std::int32_t value) override;
    HRESULT SetText9(HSTRING value) override;
    HRESULT SetText10(HSTRING value) override;
    HRESULT SetText11(HSTRING value) override;
    HRESULT SetText12(HSTRING value) override;
    HRESULT SetText13(HSTRING value) override;
    HRESULT Close() override;

    const CProductReceiptDataRT_native &record() const { return record_; }
    bool isClosed() const { return closed_.isClosed(); }

private:
    using Field = const char *CProductReceiptDataRT_native::*;
    // `copy`: the field that repeats `field`, or null.
    HRESULT setText(Field field, Field copy, HSTRING value);

    rt::ClosedFlag closed_;
    CProductReceiptDataRT_native record_{};
};

} // namespace qor_native
