// What qorWindowsStoreBillingNative does for the front end: the handle table, the licence, listing and
// consumable records filled through handles, the deliveries and the failures that become the error callback.
//
// Every change to a record named by a handle is made under the table's lock, so a front end that fills a record
// from two threads, or delivers it while another thread still fills it, races with nothing. A delivery takes the
// holder out of the table first: a second delivery, or a late entry, finds nothing.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/ext/ext_entries.h"
#include "ext/store/store_billing.h"

namespace store {

namespace {

constexpr char kCancelled[] = "Operation has cancelled.";
constexpr char kFinishedWithError[] = "Error: Operation has finished with error: ";
constexpr char kCannotParse[] = "Error: Can not parse receipt: ";
constexpr char kNotPurchased[] = "Error: Application has not purchased.";
constexpr char kListingFailed[] = "Error loading listing information.";

constexpr int32_t kStatusCancelled = 2;
constexpr int32_t kStatusError = 3;

class HandleTable {
public:
    enum class Kind { Licence, Listing, Unfulfilled };
    struct Entry {
        Kind kind;
        void *record; // the licence record (not owned), or the holder (owned until delivered)
    };

    HandleTable() = default;
    HandleTable(const HandleTable &) = delete;
    HandleTable &operator=(const HandleTable &) = delete;
    // Holders never delivered go with the table.
    ~HandleTable() {
        for (auto &[id, entry] : entries_) {
            if (entry.kind == Kind::Listing)
                delete static_cast<CBillingListingInformation_wrapper *>(entry.record);
            else if (entry.kind == Kind::Unfulfilled)
                delete static_cast<CBillingUnfulfilledConsumable_wrapper *>(entry.record);
        }
    }

    std::mutex mutex; // guards everything below and the records the entries name

    // A new id for the record; 0 when the ids of the run are used up (the record is not entered).
    int32_t add(Kind kind, void *record) {
        if (next_ == 0)
            return 0;
        const int32_t id = next_;
        next_ = next_ == INT32_MAX ? 0 : next_ + 1;
        entries_.emplace(id, Entry{kind, record});
        return id;
    }
    // The record the id names when it is of the kind, or null. Under the lock.
    void *find(int32_t id, Kind kind) {
        auto it = entries_.find(id);
        return it != entries_.end() && it->second.kind == kind ? it->second.record : nullptr;
    }
    // As find, and the id names nothing afterwards.
    void *take(int32_t id, Kind kind) {
        auto it = entries_.find(id);
        if (it == entries_.end() || it->second.kind != kind)
            return nullptr;
        void *record = it->second.record;
        entries_.erase(it);
        return record;
    }
    int32_t size() const { return static_cast<int32_t>(entries_.size()); }

private:
    int32_t next_ = 1;
    std::map<int32_t, Entry> entries_;
};

HandleTable &table() {
    static HandleTable handles;
    return handles;
}

// A table of `count` null pointers; null for 0. A negative count, or one above the limit, is too large.
template <class T> T **newPointerTable(int64_t count) {
    if (count < 0 || count > kMaxTableEntries)
        throw rt::OutOfMemoryException();
    if (count == 0)
        return nullptr;
    auto **entries = new (std::nothrow) T *[static_cast<size_t>(count)]();
    if (entries == nullptr)
        throw rt::OutOfMemoryException();
    return entries;
}

void releaseLicences(qorWindowsStoreBillingLicenseInformation &record) {
    if (record.productLicenses != nullptr) {
        for (int32_t i = 0; i < record.productLicenseCount; ++i) {
            if (record.productLicenses[i] != nullptr) {
                freeText(record.productLicenses[i]->productId);
                delete record.productLicenses[i];
            }
        }
        delete[] record.productLicenses;
    }
    record.productLicenses = nullptr;
    record.productLicenseCount = 0;
}

void releaseConsumable(qorWindowsStoreBillingUnfulfilledConsumable *entry) {
    if (entry == nullptr)
        return;
    freeText(entry->text1);
    freeText(entry->text2);
    freeText(entry->text3);
    delete entry;
}

template <class Holder, class Record> void queue(int32_t callbackId, Holder *holder, const Record *record) {
    qorExtEnqueueCallback(static_cast<int32_t>(kStoreHash), callbackId, const_cast<Record *>(record),
                          static_cast<int32_t>(sizeof(Record)), nullptr, false, billingCompletionRelease, holder);
}

// The message of a failure with a status: the cancelled text for 2, the prefix and the front end's message for 3,
// none for any other status.
std::unique_ptr<std::string> statusMessage(int32_t status, HSTRING message) {
    if (status == kStatusCancelled)
        return std::make_unique<std::string>(kCancelled);
    if (status == kStatusError) {
        auto text = std::make_unique<std::string>(kFinishedWithError);
        std::unique_ptr<char[]> utf8(copyText(message));
        if (utf8)
            *text += utf8.get();
        return text;
    }
    return nullptr;
}

void reportStatus(int32_t code, int32_t status, HSTRING message, char *productId) {
    const std::unique_ptr<std::string> text = statusMessage(status, message);
    billingReportError(code, text ? text->c_str() : nullptr, productId);
}

// The receipt object behind the front end's interface pointer, when it is one of the class: its class's default
// interface is asked for, and a failure of that query fails the call.
template <class Receipt, class DefaultI> rt::ComPtr<Receipt> receiptOf(DefaultI *given) {
    rt::ComPtr<DefaultI> asDefault;
    rt::throwIfFailed(given->QueryInterface(asDefault.put()));
    // An object of some other class that answers the identifier is not a receipt whose record can be read.
    auto *receipt = dynamic_cast<Receipt *>(asDefault.get());
    if (receipt == nullptr)
        rt::throwHResult(E_NOINTERFACE);
    return rt::ComPtr<Receipt>(receipt);
}

} // namespace

int32_t liveHandleCount() {
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    return t.size();
}

int32_t licenceHandleBegin(qorWindowsStoreBillingLicenseInformation *record) {
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    return t.add(HandleTable::Kind::Licence, record);
}

void licenceHandleEnd(int32_t handle) {
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    t.take(handle, HandleTable::Kind::Licence);
}

void nativeSetLicenseCount(int32_t handle, int32_t count) {
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    auto *record = static_cast<qorWindowsStoreBillingLicenseInformation *>(t.find(handle, HandleTable::Kind::Licence));
    if (record == nullptr)
        return;
    releaseLicences(*record);
    record->productLicenses = newPointerTable<qorWindowsStoreBillingProductLicenseData>(count);
    record->productLicenseCount = count;
}

void nativeSetLicense(int32_t handle, int32_t index, bool flag1, HSTRING productId, bool flag2) {
    std::unique_ptr<char[]> id(copyText(productId));
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    auto *record = static_cast<qorWindowsStoreBillingLicenseInformation *>(t.find(handle, HandleTable::Kind::Licence));
    if (record == nullptr || record->productLicenses == nullptr || index < 0 || index >= record->productLicenseCount)
        return;
    auto *entry = new qorWindowsStoreBillingProductLicenseData{};
    entry->flag1 = flag1 ? 1 : 0;
    entry->flag2 = flag2 ? 1 : 0;
    entry->productId = id.release();
    qorWindowsStoreBillingProductLicenseData *old = std::exchange(record->productLicenses[index], entry);
    if (old != nullptr) {
        freeText(old->productId);
        delete old;
    }
}

int32_t nativeNewListing(HSTRING text1, HSTRING text2, HSTRING text3, int32_t value, HSTRING text4, int32_t count) {
    auto holder = std::make_unique<CBillingListingInformation_wrapper>();
    qorWindowsStoreBillingListingInformation &data = holder->data;
    data.text1 = copyText(text1);
    data.text2 = copyText(text2);
    data.text3 = copyText(text3);
    data.value = value;
    data.text4 = copyText(text4);
    // A count of 0 or less gives no table, and the application sees 0.
    const int64_t entries = count > 0 ? count : 0;
    data.productListings = newPointerTable<qorWindowsStoreBillingProductListing>(entries);
    data.productListingCount = static_cast<int32_t>(entries);
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    const int32_t id = t.add(HandleTable::Kind::Listing, holder.get());
    if (id != 0)
        (void)holder.release(); // the table owns it now
    return id;
}

void nativeSetListingEntry(int32_t handle, int32_t index, HSTRING text1, HSTRING text2, HSTRING text3, int32_t value) {
    auto entry = std::make_unique<qorWindowsStoreBillingProductListing>();
    entry->text1 = copyText(text1);
    entry->text2 = copyText(text2);
    entry->text3 = copyText(text3);
    entry->value = value;
    HandleTable &t = table();
    std::unique_lock lock(t.mutex);
    auto *holder = static_cast<CBillingListingInformation_wrapper *>(t.find(handle, HandleTable::Kind::Listing));
    if (holder == nullptr || holder->data.productListings == nullptr || index < 0 ||
        index >= holder->data.productListingCount) {
        lock.unlock();
        releaseListingEntry(entry.release());
        return;
    }
    qorWindowsStoreBillingProductListing *old = std::exchange(holder->data.productListings[index], entry.release());
    lock.unlock();
    releaseListingEntry(old);
}

void nativeDeliverListing(int32_t handle) {
    HandleTable &t = table();
    CBillingListingInformation_wrapper *holder = nullptr;
    {
        std::lock_guard lock(t.mutex);
        holder = static_cast<CBillingListingInformation_wrapper *>(t.take(handle, HandleTable::Kind::Listing));
    }
    if (holder != nullptr)
        queue(QOR_STORE_CALLBACK_LISTING, holder, &holder->data);
}

void nativeListingFailed() { billingReportError(QOR_STORE_ERROR_LISTING, kListingFailed, nullptr); }

void nativeDeliverProductReceipt(__ICProductReceiptDataRTPublicNonVirtuals *receipt) {
    if (receipt == nullptr)
        return;
    auto holder = std::make_unique<CProductReceiptData_wrapper>(receiptOf<qor_native::CProductReceiptDataRT>(receipt));
    const CProductReceiptDataRT_native *record = holder->record();
    queue(QOR_STORE_CALLBACK_PRODUCT_RECEIPT, holder.release(), record);
}

void nativeNotPurchased(HSTRING productId) {
    billingReportError(QOR_STORE_ERROR_PURCHASE, kNotPurchased, copyText(productId));
}

void nativePurchaseFailed(HSTRING productId, int32_t status, HSTRING message) {
    reportStatus(status == kStatusCancelled ? QOR_STORE_ERROR_PURCHASE_CANCELLED : QOR_STORE_ERROR_PURCHASE, status,
                 message, copyText(productId));
}

int32_t nativeNewUnfulfilledList(uint32_t count) {
    auto holder = std::make_unique<CBillingUnfulfilledConsumable_wrapper>();
    holder->data.consumables = newPointerTable<qorWindowsStoreBillingUnfulfilledConsumable>(int64_t{count});
    holder->data.consumableCount = count;
    HandleTable &t = table();
    std::lock_guard lock(t.mutex);
    const int32_t id = t.add(HandleTable::Kind::Unfulfilled, holder.get());
    if (id != 0)
        (void)holder.release(); // the table owns it now
    return id;
}

void nativeSetUnfulfilledEntry(int32_t handle, int32_t index, HSTRING text1, HSTRING text2, HSTRING text3) {
    auto entry = std::make_unique<qorWindowsStoreBillingUnfulfilledConsumable>();
    entry->text1 = copyText(text1);
    entry->text2 = copyText(text2);
    entry->text3 = copyText(text3);
    HandleTable &t = table();
    std::unique_lock lock(t.mutex);
    auto *holder = static_cast<CBillingUnfulfilledConsumable_wrapper *>(t.find(handle, HandleTable::Kind::Unfulfilled));
    if (holder == nullptr || holder->data.consumables == nullptr || index < 0 ||
        static_cast<uint32_t>(index) >= holder->data.consumableCount) {
        lock.unlock();
        releaseConsumable(entry.release());
        return;
    }
    qorWindowsStoreBillingUnfulfilledConsumable *old = std::exchange(holder->data.consumables[index], entry.release());
    lock.unlock();
    releaseConsumable(old);
}

void nativeDeliverUnfulfilledList(int32_t handle) {
    HandleTable &t = table();
    CBillingUnfulfilledConsumable_wrapper *holder = nullptr;
    {
        std::lock_guard lock(t.mutex);
        holder = static_cast<CBillingUnfulfilledConsumable_wrapper *>(t.take(handle, HandleTable::Kind::Unfulfilled));
    }
    if (holder != nullptr)
        queue(QOR_STORE_CALLBACK_UNFULFILLED, holder, &holder->data);
}

void nativeFulfillmentFailed(int32_t status, HSTRING message) {
    reportStatus(status == kStatusCancelled ? QOR_STORE_ERROR_FULFILMENT_CANCELLED : QOR_STORE_ERROR_FULFILMENT, status,
                 message, nullptr);
}

void nativeDeliverAppReceipt(__ICApplicationReceiptDataRTPublicNonVirtuals *receipt) {
    if (receipt == nullptr)
        return;
    auto holder =
        std::make_unique<CApplicationReceiptData_wrapper>(receiptOf<qor_native::CApplicationReceiptDataRT>(receipt));
    const CApplicationReceiptDataRT_native *record = holder->record();
    queue(QOR_STORE_CALLBACK_APP_RECEIPT, holder.release(), record);
}

void nativeReceiptRequestFailed(int32_t status, HSTRING message) {
    reportStatus(QOR_STORE_ERROR_RECEIPT, status, message, nullptr);
}

void nativeReceiptParseFailed(HSTRING message) {
    std::string text = kCannotParse;
    std::unique_ptr<char[]> utf8(copyText(message));
    if (utf8)
        text += utf8.get();
    billingReportError(QOR_STORE_ERROR_RECEIPT, text.c_str(), nullptr);
}

void nativeDeliverBuyFullStatus(int32_t status) {
    auto *holder = new CBuyFullStatus(buyFullStatusOf(status));
    queue(QOR_STORE_CALLBACK_BUY_FULL_STATUS, holder, &holder->status);
}

} // namespace store
