// The Store's native interface under any sequence of its methods, as a front end that gets everything wrong might
// call them: valid, stale (delivered, ended) and forged handles, counts of 0, negative and huge, any index, and
// receipts filled, delivered, closed and released in any order. Nothing may touch memory it does not own
// (AddressSanitizer) or leak (LeakSanitizer); a handle is never issued twice. The event queue is not running, so
// each delivery's holder is released at once, as for an application that listens to nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "bridge/store_classes.h"
#include "ext/store/store_billing.h"
#include "platform/rt/string.h"

namespace {

void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "store native fuzz: %s\n", what);
        std::abort();
    }
}

// more() ends the step loop, while byte() gives 0 past the end, so a step begun on the last byte
// still gets all its arguments.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    int32_t int32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return static_cast<int32_t>(v);
    }
    // A count: mostly small, sometimes at or past the limit, negative or extreme.
    int32_t count() {
        // One byte picks the kind and, where needed, a second the value: -1 to -3, the table limit
        // or one above it, or, for three kinds in eight, 0 to 5.
        switch (byte() % 8) {
        case 0:
            return 0;
        case 1:
            return -1 - (byte() % 3);
        case 2:
            return INT32_MAX;
        case 3:
            return INT32_MIN;
        case 4:
            return static_cast<int32_t>(store::kMaxTableEntries) + (byte() % 2);
        default:
            return byte() % 6;
        }
    }
    // About a quarter are arbitrary 32-bit values. The rest run from -1 to 6, which straddles both
    // ends of the small tables that count() mostly asks for.
    int32_t index() { return byte() % 4 == 0 ? int32() : static_cast<int32_t>(byte() % 8) - 1; }
    rt::HString text() {
        // A default-constructed string, an empty one, one with a non-ASCII letter, and one with an
        // unpaired surrogate, which is not valid UTF-16. The space after D800 ends the hex escape.
        switch (byte() % 4) {
        case 0:
            return rt::HString();
        case 1:
            return rt::HString(u"");
        case 2:
            return rt::HString(u"t\u00E9xt");
        default:
            return rt::HString(u"\xD800 lone");
        }
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::set<int32_t> issued; // across inputs: ids are never reused in a run
    // attach takes over the reference that new created, without adding another, so the object goes
    // when this pointer does. The receipts are declared later and are therefore released before
    // it.
    auto native =
        rt::ComPtr<qor_native::qorWindowsStoreBillingNative>::attach(new qor_native::qorWindowsStoreBillingNative);
    Input in(data, size);
    std::vector<int32_t> handles;
    // The table that a licence handle refers to. This function owns it, so the handle has to be
    // ended before the object is destroyed.
    std::unique_ptr<store::CBillingLicenseInformation_wrapper> licence;
    int32_t licenceHandle = 0;
    std::vector<rt::ComPtr<__ICProductReceiptDataRTPublicNonVirtuals>> products;
    std::vector<rt::ComPtr<__ICApplicationReceiptDataRTPublicNonVirtuals>> apps;

    // Chooses a handle for the next call. Ids stay in handles after delivery and licenceHandle
    // keeps its value after its end, so stale ones turn up without extra bookkeeping. Kinds are
    // not matched to the method either: a listing's id may reach SetLicense.
    auto handle = [&]() -> int32_t {
        const uint8_t how = in.byte() % 4;
        if (how == 0 || handles.empty())
            return in.int32(); // forged
        if (how == 1)
            return licenceHandle; // possibly ended, possibly of the other kind
        return handles[in.byte() % handles.size()];
    };
    // An id of 0 means that nothing was issued, as for a refused count. Other ids are checked
    // against those of all inputs so far, then kept for reuse and for the final delivery.
    auto issue = [&](int32_t id) {
        if (id == 0)
            return;
        check(issued.insert(id).second, "a handle issued twice");
        handles.push_back(id);
    };

    // The cap bounds the time and the number of handles that one long input can cost.
    for (int steps = 0; in.more() && steps < 256; ++steps) {
        switch (in.byte() % 16) {
        case 0: {
            int32_t id = 0;
            // The temporary strings live until the call's full expression ends, so the raw handles
            // passed here are valid during the call and no longer.
            native->NewListing(in.text().get(), in.text().get(), nullptr, in.int32(), in.text().get(), in.count(), &id);
            issue(id);
            break;
        }
        case 1:
            native->SetListingEntry(handle(), in.index(), in.text().get(), in.text().get(), in.text().get(),
                                    in.int32());
            break;
        case 2:
            native->DeliverListing(handle(), in.int32());
            break;
        case 3: {
            int32_t id = 0;
            // Negative counts turn into huge unsigned ones here: -1 becomes 4294967295.
            native->NewUnfulfilledList(static_cast<uint32_t>(in.count()), &id);
            issue(id);
            break;
        }
        case 4:
            native->SetUnfulfilledEntry(handle(), in.index(), in.text().get(), in.text().get(), in.text().get());
            break;
        case 5:
            native->DeliverUnfulfilledList(handle());
            break;
        case 6:
            // One licence at a time; a second request does nothing until case 9 has ended the
            // first. Its id goes into issued but not into handles, because it is ended rather than
            // delivered.
            if (!licence) {
                licence = std::make_unique<store::CBillingLicenseInformation_wrapper>();
                licenceHandle = store::licenceHandleBegin(&licence->data);
                check(licenceHandle == 0 || issued.insert(licenceHandle).second, "a licence handle issued twice");
            }
            break;
        case 7:
            native->SetLicenseCount(handle(), in.count());
            break;
        case 8:
            native->SetLicense(handle(), in.index(), in.byte() & 1, in.text().get(), in.byte() & 1);
            break;
        case 9:
            if (licence) {
                // The handle is ended first, then the result is read: the count must not be
                // negative, and it must be zero exactly when there is no table. The object is
                // freed last, once nothing should refer to it.
                store::licenceHandleEnd(licenceHandle);
                check(licence->data.productLicenseCount >= 0, "a negative licence count");
                check((licence->data.productLicenseCount == 0) == (licence->data.productLicenses == nullptr),
                      "a licence count that disagrees with its table");
                licence.reset();
            }
            break;
        case 10: {
            rt::ComPtr<__ICProductReceiptDataRTPublicNonVirtuals> r;
            // Both tests are needed, as a call can report success and still leave the pointer
            // null, and later steps use the stored receipts without checking.
            if (SUCCEEDED(native->NewProductReceipt(r.put())) && r)
                products.push_back(r);
            break;
        }
        case 11: {
            rt::ComPtr<__ICApplicationReceiptDataRTPublicNonVirtuals> r;
            if (SUCCEEDED(native->NewAppReceipt(r.put())) && r)
                apps.push_back(r);
            break;
        }
        case 12:
            if (!products.empty()) {
                auto &r = products[in.byte() % products.size()];
                rt::ComPtr<IProductReceiptDataRT> s;
                r->QueryInterface(s.put());
                const uint8_t what = in.byte() % 5;
                // Choice 3 passes the product receipt to DeliverAppReceipt under a false type, to
                // see that a receipt of the wrong kind is handled without touching foreign memory.
                if (what == 0)
                    s->SetText4(in.text().get());
                else if (what == 1)
                    s->SetValue(in.int32());
                else if (what == 2)
                    native->DeliverProductReceipt(r.get());
                else if (what == 3)
                    native->DeliverAppReceipt(
                        reinterpret_cast<__ICApplicationReceiptDataRTPublicNonVirtuals *>(r.get()));
                else {
                    // A closed receipt stays in products, so later steps may fill it, deliver it
                    // or close it again.
                    rt::ComPtr<IClosable> c;
                    r->QueryInterface(c.put());
                    c->Close();
                }
            }
            break;
        case 13:
            if (!apps.empty()) {
                auto &r = apps[in.byte() % apps.size()];
                rt::ComPtr<IApplicationReceiptDataRT> s;
                r->QueryInterface(s.put());
                const uint8_t what = in.byte() % 6;
                // The count and the indices are drawn independently, so entries may be set before
                // any count is given, beyond it, or after it has changed.
                if (what == 0)
                    s->SetProductReceiptCount(in.count());
                else if (what == 1)
                    s->SetProductReceiptText2(in.index(), in.text().get());
                else if (what == 2)
                    s->SetProductReceiptValue(in.index(), in.int32());
                else if (what == 3)
                    native->DeliverAppReceipt(r.get());
                else if (what == 4)
                    s->SetTrailingText(in.text().get());
                else {
                    rt::ComPtr<IClosable> c;
                    r->QueryInterface(c.put());
                    c->Close();
                }
            }
            break;
        case 14: {
            // Drawn for all six notices, though just the purchase, fulfilment and receipt request
            // failures pass it on.
            const int32_t status = in.byte() % 5;
            switch (in.byte() % 6) {
            case 5:
                native->ListingFailed();
                break;
            case 0:
                native->PurchaseFailed(in.text().get(), status, in.text().get());
                break;
            case 1:
                native->FulfillmentFailed(status, in.text().get());
                break;
            case 2:
                native->ReceiptRequestFailed(status, in.text().get());
                break;
            case 3:
                native->ReceiptParseFailed(in.text().get());
                break;
            default:
                native->NotPurchased(in.text().get());
                break;
            }
            break;
        }
        default:
            native->DeliverBuyFullStatus(in.int32());
            break;
        }
    }
    // The licence object is destroyed on return, so a handle still open on it has to end here.
    if (licence)
        store::licenceHandleEnd(licenceHandle);
    // What the front end left undelivered goes now, so that the table does not grow from input to input.
    for (int32_t id : handles) {
        // handles does not record which kind an id is, so each gets both deliveries. The call for
        // the other kind, or for an id already delivered, has to be harmless.
        native->DeliverListing(id, 0);
        native->DeliverUnfulfilledList(id);
    }
    // Checked after the clean-up, so a handle that survives its delivery is reported in the input
    // that caused it.
    check(store::liveHandleCount() == 0, "a handle still live after its delivery");
    return 0;
}
