// The qorWindowsStoreBilling extension's members, its record holders, its error report and its row of the
// built-in extensions.
//
// Members that read or request something report a front-end failure as the error callback (entries 5 to 9);
// Start, QueryAppLicenseFlag and the two actions return 1 with error 6 on the extension instead. Without a Store
// object every member that needs one returns 1 and calls and queues nothing.
#include "ext/store/store_billing.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/api/api_errors.h"
#include "core/config/config_entries.h"
#include "core/config/config_settings.h"
#include "core/ext/ext_builtin.h"
#include "core/ext/ext_entries.h"
#include "core/shims/shim_front_end.h"
#include "core/text/str_convert.h"
#include "ext/service/service_call.h"
#include "platform/rt/uri.h"

namespace store {

namespace {

// These texts, apart from kLicenseNotFound, are fallbacks that reportAs uses when the failure
// carries no message of its own. kLicenseNotFound is reported directly, when the front end answers
// that it has no such product.
constexpr char kCurrentAppFailed[] = "Error retrieving current app data.";
constexpr char kLicenseFailed[] = "Error loading license information.";
constexpr char kLicenseNotFound[] = "Error getting product license.  Product ID invalid or not found.";
constexpr char kListingFailed[] = "Error loading listing information.";
constexpr char kPurchaseFailed[] = "Error in requesting product purchase.";

// A Store object gone between two of a member's calls: a failure without a message of its own.
struct StoreGone {};

// Looks the object up afresh for each call, so a slot emptied between two steps of a member ends
// that member with StoreGone rather than a call through null. The returned pointer holds its own
// reference, which keeps the object alive until the caller's expression ends.
rt::ComPtr<IFrontEndStore> fetchStore() {
    rt::ComPtr<IFrontEndStore> store = storeShimGetHandler();
    if (!store)
        throw StoreGone{};
    return store;
}

// Taking the getter as a member pointer lets one helper serve the app's flags and the selected
// product's flags. A failed HRESULT throws, so a value is returned only when the front end
// supplied it.
bool readFlag(HRESULT (IFrontEndStore::*method)(bool *)) {
    bool value = false;
    rt::throwIfFailed((fetchStore().get()->*method)(&value));
    return value;
}

// The HString gives up its text on return, so the caller gets a separate UTF-8 copy and owns it;
// here that owner is the record's holder.
char *readLicenseText() {
    rt::HString text;
    rt::throwIfFailed(fetchStore()->GetLicenseText(text.put()));
    return copyText(text.get());
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
char *guidText(const GUID &g) {
    // 38 characters and the terminator: two braces, four hyphens and 32 hex digits. The widths pad
    // with zeros, so a Data1 of 0x1A prints as 0000001A and the length never varies.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return copyText(text);
}

// The record must point into the holder, since the two live and die together. Callers take that
// pointer in a statement of its own before moving the holder: inside the same call the move might
// be evaluated first and leave nothing to take the address of.
template <class Holder, class Record>
void queueHolder(int32_t callbackId, std::unique_ptr<Holder> holder, const Record *record) {
    Holder *h = holder.release();
    qorExtEnqueueCallback(static_cast<int32_t>(kStoreHash), callbackId, const_cast<Record *>(record),
                          static_cast<int32_t>(sizeof(Record)), nullptr, false, billingCompletionRelease, h);
}

// The failure handler of entries 5 to 9: the exception's message, or the member's own when it has none.
auto reportAs(int32_t code, const char *fallback, const char *productId, int32_t result) {
    // Captures the pointers, not the texts, so fallback and productId must stay valid until the
    // member returns. The result is what the member returns once the error is queued: 1 for the
    // listing, 0 for the other members.
    return [=](std::string_view message) {
        // A string_view need not end in a null, and billingReportError takes a C string, so the
        // message is copied into a std::string first.
        const std::string text = message.empty() ? std::string(fallback) : std::string(message);
        billingReportError(code, text.c_str(), copyText(productId));
        return result;
    };
}

// Ends a licence handle however the fill ends.
class LicenceHandleScope {
public:
    // When the run's ids are used up the handle is 0, which names no record. The fill calls made
    // with it are then ignored and the record keeps its empty licence table.
    explicit LicenceHandleScope(qorWindowsStoreBillingLicenseInformation *record)
        : handle_(licenceHandleBegin(record)) {}
    // Runs on a throw too, so the table never keeps the address of a record whose holder is being
    // destroyed. Ending takes the table's lock, so it waits for an entry that another thread is
    // just writing.
    ~LicenceHandleScope() { licenceHandleEnd(handle_); }
    // A copy would end the same id a second time, possibly while the first scope is still filling.
    LicenceHandleScope(const LicenceHandleScope &) = delete;
    LicenceHandleScope &operator=(const LicenceHandleScope &) = delete;
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};

} // namespace

// ---- holders

CBillingErrorData_wrapper::~CBillingErrorData_wrapper() {
    freeText(data.message);
    freeText(data.productId);
}

CBillingCurrentAppData_wrapper::~CBillingCurrentAppData_wrapper() {
    freeText(data.appGuid);
    freeText(data.appLink);
    freeText(data.licenseText);
}

CBillingListingInformation_wrapper::~CBillingListingInformation_wrapper() {
    freeText(data.text1);
    freeText(data.text2);
    freeText(data.text3);
    freeText(data.text4);
    // A listing created with a count of 0 or less has no table at all.
    if (data.productListings == nullptr)
        return;
    // A slot the front end never set is still null here; releaseListingEntry takes null, as
    // nativeSetListingEntry also relies on.
    for (int32_t i = 0; i < data.productListingCount; ++i)
        releaseListingEntry(data.productListings[i]);
    delete[] data.productListings;
}

CBillingLicenseInformation_wrapper::~CBillingLicenseInformation_wrapper() {
    freeText(data.licenseText);
    if (data.productLicenses == nullptr)
        return;
    // nativeSetLicenseCount resets the table and the count together before it allocates, so the
    // count matches the table even when that allocation fails.
    for (int32_t i = 0; i < data.productLicenseCount; ++i) {
        // Slots start as null and stay so until nativeSetLicense fills them. With a count of 3 and
        // only index 1 set, one entry is freed here and two are skipped.
        if (data.productLicenses[i] != nullptr) {
            freeText(data.productLicenses[i]->productId);
            delete data.productLicenses[i];
        }
    }
    delete[] data.productLicenses;
}

CBillingProductLicenseData_wrapper::~CBillingProductLicenseData_wrapper() { freeText(data.productId); }

CBillingUnfulfilledConsumable_wrapper::~CBillingUnfulfilledConsumable_wrapper() {
    if (data.consumables == nullptr)
        return;
    // The index is unsigned like consumableCount, unlike the signed counts of the licence and
    // listing records.
    for (uint32_t i = 0; i < data.consumableCount; ++i) {
        qorWindowsStoreBillingUnfulfilledConsumable *entry = data.consumables[i];
        if (entry == nullptr)
            continue;
        freeText(entry->text1);
        freeText(entry->text2);
        freeText(entry->text3);
        delete entry;
    }
    delete[] data.consumables;
}

// The queue hands back the untyped pointer given by queueHolder, or by queue in the native half.
// Casting it to CCompletion needs that base at the start of every holder, so a new holder should
// derive from it first and singly. The virtual destructor then frees the right record.
void billingCompletionRelease(int32_t, int32_t, void *, void *, int32_t, void *completionData) {
    delete static_cast<CCompletion *>(completionData);
}

// The message is copied, so a caller may pass a temporary string. The product id is not: pass a
// fresh copyText result or null, never the application's own pointer.
void billingReportError(int32_t code, const char *message, char *productId) {
    auto holder = std::make_unique<CBillingErrorData_wrapper>();
    holder->data.productId = productId; // taken over first, so that it goes with the holder whatever follows
    holder->data.error = code;
    holder->data.message = copyText(message);
    const auto *record = &holder->data;
    queueHolder(QOR_STORE_CALLBACK_ERROR, std::move(holder), record);
}

rt::ComPtr<IFrontEndStore> storeShimGetHandler() { return frontEndObject<IFrontEndStore>(); }

void storeShimReleaseHandler() { frontEndSlot<IFrontEndStore>().unregister(); }

// An unlisted status is no failure: nativeDeliverBuyFullStatus queues the unknown value like the
// others, so the application still gets its callback.
int32_t buyFullStatusOf(int32_t frontEndStatus) {
    switch (frontEndStatus) {
    case 1:
        return QOR_STORE_BUY_FULL_STATUS_4;
    case 2:
        return QOR_STORE_BUY_FULL_STATUS_5;
    case 3:
        return QOR_STORE_BUY_FULL_STATUS_7;
    default:
        return QOR_STORE_BUY_FULL_UNKNOWN;
    }
}

} // namespace store

using namespace store;

extern "C" {

// The hash is the key that events are queued under as well, so both must use the same value for an
// event to reach its function.
int32_t qorWindowsStoreBillingRegister(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn, void *userData) {
    return qorExtRegisterCallback(static_cast<int32_t>(kStoreHash), QOR_STORE_CALLBACK_COUNT, callbackId, fn, userData,
                                  false);
}

int32_t qorWindowsStoreBillingUnregister(int32_t callbackId, qorWindowsStoreBillingCallbackFn fn) {
    return qorExtUnregisterCallback(static_cast<int32_t>(kStoreHash), QOR_STORE_CALLBACK_COUNT, callbackId, fn,
                                    nullptr);
}

int32_t qorWindowsStoreBillingReserved2() { return 0; }
int32_t qorWindowsStoreBillingReserved10() { return 1; }
int32_t qorWindowsStoreBillingReserved11() { return 1; }

// Reading clears the slot, so a second call does not see the same error again. Failures reported
// through the error callback do not appear here.
int32_t qorWindowsStoreBillingGetError() { return errorGetAndClear(kStoreHash); }

int32_t qorWindowsStoreBillingStart() {
    char value[256] = {};
    // A setting that can't be read and an empty one both mean there is nothing to simulate. Start
    // then succeeds without looking for a Store object.
    if (qorConfigGetString(qor::setting::Win8BillingSimulateModeConfig.section,
                           qor::setting::Win8BillingSimulateModeConfig.key, value) != 0 ||
        value[0] == '\0')
        return 0;
    // This form of serviceCall takes the extension's hash and records a failure on its error slot;
    // the form with a reportAs handler queues a callback instead. The 1 is the result when the
    // call can't be made.
    return service::serviceCall<IFrontEndStore>(kStoreHash, int32_t{1}, [&](IFrontEndStore &s) {
        const rt::HString config = convUtf8ToString(value);
        rt::throwIfFailed(s.SetSimulateModeConfig(config.get()));
        return 0;
    });
}

int32_t qorWindowsStoreBillingGetCurrentAppData() {
    return service::serviceCall<IFrontEndStore>(
        int32_t{1},
        [](IFrontEndStore &) {
            // The holder owns the record from the start, so a throw at any later step frees the
            // texts read so far. The application then gets the error callback and no half-filled
            // record.
            auto holder = std::make_unique<CBillingCurrentAppData_wrapper>();
            qorWindowsStoreBillingCurrentAppData &data = holder->data;
            GUID guid{};
            rt::throwIfFailed(fetchStore()->GetAppGuid(&guid));
            data.appGuid = guidText(guid);
            rt::ComPtr<IUriRuntimeClass> link;
            rt::throwIfFailed(fetchStore()->GetAppLink(link.put()));
            // An app without a link is no error: appLink stays null and the rest is still
            // delivered.
            if (link) {
                rt::HString display;
                rt::throwIfFailed(link->get_DisplayUri(display.put()));
                data.appLink = copyText(display.get());
            }
            data.licenseFlag1 = readFlag(&IFrontEndStore::GetLicenseFlag1) ? 1 : 0;
            data.licenseFlag2 = readFlag(&IFrontEndStore::GetLicenseFlag2) ? 1 : 0;
            data.licenseText = readLicenseText();
            const auto *record = &holder->data;
            queueHolder(QOR_STORE_CALLBACK_CURRENT_APP, std::move(holder), record);
            return 0;
        },
        reportAs(QOR_STORE_ERROR_CURRENT_APP, kCurrentAppFailed, nullptr, 0));
}

// A null id asks for the app's own licence with its table of products, delivered as the licence
// callback. Any other id asks for one product and ends in the product-licence callback or an
// error.
int32_t qorWindowsStoreBillingGetLicenseInformation(const char *productId) {
    return service::serviceCall<IFrontEndStore>(
        int32_t{1},
        [productId](IFrontEndStore &) {
            if (productId == nullptr) {
                auto holder = std::make_unique<CBillingLicenseInformation_wrapper>();
                holder->data.licenseFlag1 = readFlag(&IFrontEndStore::GetLicenseFlag1) ? 1 : 0;
                holder->data.licenseFlag2 = readFlag(&IFrontEndStore::GetLicenseFlag2) ? 1 : 0;
                holder->data.licenseText = readLicenseText();
                {
                    // The inner block ends the handle before the holder is queued. Once queued,
                    // the holder may be destroyed at any time, and an id still naming its record
                    // would let a late entry write to freed memory.
                    LicenceHandleScope handle(&holder->data);
                    // The count isn't needed: nativeSetLicenseCount has already stored it in the
                    // record during the fill.
                    int32_t ignored = 0;
                    rt::throwIfFailed(fetchStore()->FillProductLicenses(handle.handle(), &ignored));
                }
                const auto *record = &holder->data;
                queueHolder(QOR_STORE_CALLBACK_LICENSE, std::move(holder), record);
                return 0;
            }
            // Owned here until a record takes it over, so a throw below frees it. The failure
            // handler makes its own copy from productId.
            std::unique_ptr<char[]> id(copyText(productId));
            const rt::HString idString = convUtf8ToString(productId);
            bool found = false;
            // The two product getters below take no id and read whichever product was selected
            // last, so the selection has to come first.
            rt::throwIfFailed(fetchStore()->SelectProductLicense(idString.get(), &found));
            // An unknown product is an answer, not a failed call: the application learns of it
            // from the error callback, and the member still returns 0.
            if (!found) {
                billingReportError(QOR_STORE_ERROR_LICENSE, kLicenseNotFound, id.release());
                return 0;
            }
            auto holder = std::make_unique<CBillingProductLicenseData_wrapper>();
            holder->data.flag1 = readFlag(&IFrontEndStore::GetProductLicenseFlag1) ? 1 : 0;
            holder->data.flag2 = readFlag(&IFrontEndStore::GetProductLicenseFlag2) ? 1 : 0;
            holder->data.productId = id.release();
            const auto *record = &holder->data;
            queueHolder(QOR_STORE_CALLBACK_PRODUCT_LICENSE, std::move(holder), record);
            return 0;
        },
        reportAs(QOR_STORE_ERROR_LICENSE, kLicenseFailed, productId, 0));
}

// Only starts the load. The listing arrives later through nativeDeliverListing, or a failure
// through nativeListingFailed. A request the front end declines returns 1 with no callback from
// here.
int32_t qorWindowsStoreBillingLoadListingInformation() {
    return service::serviceCall<IFrontEndStore>(
        int32_t{1},
        [](IFrontEndStore &s) {
            bool accepted = false;
            rt::throwIfFailed(s.LoadListingInformation(&accepted));
            return accepted ? 0 : 1;
        },
        reportAs(QOR_STORE_ERROR_LISTING, kListingFailed, nullptr, 1));
}

// A 0 does not mean a purchase: it is returned when the request was accepted, and also when it
// failed and the error callback was queued. A declined request returns 1 with no callback.
int32_t qorWindowsStoreBillingRequestProductPurchase(const char *productId) {
    return service::serviceCall<IFrontEndStore>(
        int32_t{1},
        [productId](IFrontEndStore &s) {
            const rt::HString id = convUtf8ToString(productId);
            bool accepted = false;
            rt::throwIfFailed(s.RequestProductPurchase(id.get(), &accepted));
            return accepted ? 0 : 1;
        },
        reportAs(QOR_STORE_ERROR_PURCHASE, kPurchaseFailed, productId, 0));
}

int32_t qorWindowsStoreBillingQueryAppLicenseFlag(uint8_t *flag) {
    // Checked before the Store is looked up, so a null pointer gives the bad-parameter error
    // whether or not a Store object is registered.
    if (flag == nullptr) {
        errorRecord(kStoreHash, kErrorBadParameter, kSeverityNormal);
        return 1;
    }
    return service::serviceCall<IFrontEndStore>(kStoreHash, int32_t{1}, [flag](IFrontEndStore &s) {
        // The answer goes to a local first, so the caller's flag keeps its old value when the call
        // fails.
        bool value = false;
        rt::throwIfFailed(s.GetLicenseFlag2(&value));
        *flag = value ? 1 : 0;
        return 0;
    });
}

// A 1 can mean that the front end answered no or that the call failed. Only the failure leaves an
// error for qorWindowsStoreBillingGetError.
int32_t qorWindowsStoreBillingRequestFirstAction() {
    return service::serviceCall<IFrontEndStore>(kStoreHash, int32_t{1}, [](IFrontEndStore &s) {
        bool done = false;
        rt::throwIfFailed(s.RequestFirstAction(&done));
        return done ? 0 : 1;
    });
}

int32_t qorWindowsStoreBillingRequestSecondAction() {
    return service::serviceCall<IFrontEndStore>(kStoreHash, int32_t{1}, [](IFrontEndStore &s) {
        bool done = false;
        rt::throwIfFailed(s.RequestSecondAction(&done));
        return done ? 0 : 1;
    });
}

} // extern "C"

namespace store {

// Members are found by position, so the order is fixed and the reserved ones must keep their
// places. Entries 7 and 8 are deliberately the same function. The casts drop the signatures, so
// the compiler won't notice two members swapped.
void *const kStoreMembers[QOR_STORE_MEMBER_COUNT] = {
    reinterpret_cast<void *>(qorWindowsStoreBillingRegister),
    reinterpret_cast<void *>(qorWindowsStoreBillingUnregister),
    reinterpret_cast<void *>(qorWindowsStoreBillingReserved2),
    reinterpret_cast<void *>(qorWindowsStoreBillingGetError),
    reinterpret_cast<void *>(qorWindowsStoreBillingStart),
    reinterpret_cast<void *>(qorWindowsStoreBillingGetCurrentAppData),
    reinterpret_cast<void *>(qorWindowsStoreBillingGetLicenseInformation),
    reinterpret_cast<void *>(qorWindowsStoreBillingLoadListingInformation),
    reinterpret_cast<void *>(qorWindowsStoreBillingLoadListingInformation),
    reinterpret_cast<void *>(qorWindowsStoreBillingRequestProductPurchase),
    reinterpret_cast<void *>(qorWindowsStoreBillingReserved10),
    reinterpret_cast<void *>(qorWindowsStoreBillingReserved11),
    reinterpret_cast<void *>(qorWindowsStoreBillingQueryAppLicenseFlag),
    reinterpret_cast<void *>(qorWindowsStoreBillingRequestFirstAction),
    reinterpret_cast<void *>(qorWindowsStoreBillingRequestSecondAction),
};

namespace {
// One flag word for each member, all zero; the shared count keeps it as long as kStoreMembers.
const intptr_t kStoreFlags[QOR_STORE_MEMBER_COUNT] = {};
} // namespace

} // namespace store

// A const object at namespace scope is local to its file by default; extern lets the list of
// built-in extensions refer to this row.
extern const ExtBuiltInRow kStoreBillingExtension{"qorWindowsStoreBilling",
                                                  nullptr,
                                                  store::kStoreMembers,
                                                  QOR_STORE_MEMBER_COUNT,
                                                  store::kStoreFlags,
                                                  nullptr,
                                                  nullptr,
                                                  0};
