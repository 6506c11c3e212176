// The simulated Store's answers and deliveries, and its lines of a services script.
#include "frontend/store.h"

#include <cstdio>

#include "frontend/script_reader.h"
#include "frontend/store_file.h"
#include "frontend/text.h"
#include "platform/rt/string.h"
#include "platform/rt/thread_name.h"
#include "platform/rt/uri.h"

namespace frontend {

namespace {

rt::HString text(const std::optional<std::string> &value) {
    return value ? rt::HString(toUtf16(*value)) : rt::HString();
}

std::string shown(const std::optional<std::string> &value) { return value ? scriptQuote(*value) : "null"; }

std::string guidText(const GUID &g) {
    char out[39];
    std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return out;
}

using ProductSetter = HRESULT (IProductReceiptDataRT::*)(HSTRING);
using AppSetter = HRESULT (IApplicationReceiptDataRT::*)(HSTRING);
using EntrySetter = HRESULT (IApplicationReceiptDataRT::*)(int32_t, HSTRING);

const std::map<std::string, ProductSetter> &productSetters() {
    static const std::map<std::string, ProductSetter> m = {
        {"SetText0", &IProductReceiptDataRT::SetText0},   {"SetText1", &IProductReceiptDataRT::SetText1},
        {"SetText2", &IProductReceiptDataRT::SetText2},   {"SetText3", &IProductReceiptDataRT::SetText3},
        {"SetText4", &IProductReceiptDataRT::SetText4},   {"SetText5", &IProductReceiptDataRT::SetText5},
        {"SetText6", &IProductReceiptDataRT::SetText6},   {"SetText7", &IProductReceiptDataRT::SetText7},
        {"SetText8", &IProductReceiptDataRT::SetText8},   {"SetText9", &IProductReceiptDataRT::SetText9},
        {"SetText10", &IProductReceiptDataRT::SetText10}, {"SetText11", &IProductReceiptDataRT::SetText11},
        {"SetText12", &IProductReceiptDataRT::SetText12}, {"SetText13", &IProductReceiptDataRT::SetText13},
    };
    return m;
}

const std::map<std::string, AppSetter> &appSetters() {
    static const std::map<std::string, AppSetter> m = {
        {"SetText0", &IApplicationReceiptDataRT::SetText0},
        {"SetText1", &IApplicationReceiptDataRT::SetText1},
        {"SetText2", &IApplicationReceiptDataRT::SetText2},
        {"SetText3", &IApplicationReceiptDataRT::SetText3},
        {"SetText4", &IApplicationReceiptDataRT::SetText4},
        {"SetText5", &IApplicationReceiptDataRT::SetText5},
        {"SetText6", &IApplicationReceiptDataRT::SetText6},
        {"SetText7", &IApplicationReceiptDataRT::SetText7},
        {"SetTrailingText", &IApplicationReceiptDataRT::SetTrailingText},
    };
    return m;
}

const std::map<std::string, EntrySetter> &entrySetters() {
    static const std::map<std::string, EntrySetter> m = {
        {"SetProductReceiptText0", &IApplicationReceiptDataRT::SetProductReceiptText0},
        {"SetProductReceiptText1", &IApplicationReceiptDataRT::SetProductReceiptText1},
        {"SetProductReceiptText2", &IApplicationReceiptDataRT::SetProductReceiptText2},
        {"SetProductReceiptText3", &IApplicationReceiptDataRT::SetProductReceiptText3},
        {"SetProductReceiptText4", &IApplicationReceiptDataRT::SetProductReceiptText4},
    };
    return m;
}

rt::HString fieldText(const ReceiptField &f) {
    const auto *s = std::get_if<std::string>(&f.value);
    return s ? rt::HString(toUtf16(*s)) : rt::HString();
}

int32_t fieldNumber(const ReceiptField &f) {
    const auto *n = std::get_if<int32_t>(&f.value);
    return n ? *n : 0;
}

} // namespace

bool isProductReceiptSetter(const std::string &name) { return name == "SetValue" || productSetters().count(name); }
bool isAppReceiptSetter(const std::string &name) { return appSetters().count(name) != 0; }
bool isAppReceiptEntrySetter(const std::string &name) {
    return name == "SetProductReceiptValue" || entrySetters().count(name);
}

Store::Store(ServiceLog *log) : calls_("store", log) {}

Store::~Store() { shutdown(); }

void Store::setDescription(StoreDescription description) {
    std::lock_guard lock(mutex_);
    description_ = std::move(description);
}

StoreDescription Store::description() const {
    std::lock_guard lock(mutex_);
    return description_;
}

void Store::attach(rt::ComPtr<Native> native) {
    std::lock_guard lock(mutex_);
    native_ = std::move(native);
}

rt::ComPtr<Store::Native> Store::native() const {
    std::lock_guard lock(mutex_);
    return native_;
}

void Store::setDeliverInline(bool deliverInline) {
    std::lock_guard lock(mutex_);
    inline_ = deliverInline;
}

void Store::setFillFromThread(bool fromThread) {
    std::lock_guard lock(mutex_);
    fillFromThread_ = fromThread;
}

void Store::logConfiguration() {
    const StoreDescription d = description();
    static const char *const kListing[] = {"deliver", "fail", "refuse"};
    calls_.logLine("configuration",
                   "app=" + guidText(d.appGuid) + " products=" + std::to_string(d.products.size()) +
                       " listing=" + kListing[static_cast<int>(d.listingOutcome)],
                   "ok");
}

void Store::setFillHook(FillHook hook) {
    std::lock_guard lock(mutex_);
    fillHook_ = std::move(hook);
}

std::string Store::simulateModeConfig() const {
    std::lock_guard lock(mutex_);
    return simulateModeConfig_;
}

void Store::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
        if (pending_.empty())
            return;
        std::function<void()> job = std::move(pending_.front());
        pending_.pop_front();
        busy_ = true;
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void Store::deliver(std::function<void(Native &)> delivery) {
    rt::ComPtr<Native> target = native();
    if (!target)
        return;
    std::unique_lock lock(mutex_);
    if (inline_) {
        lock.unlock();
        delivery(*target);
        return;
    }
    if (!thread_.joinable()) {
        stopping_ = false;
        thread_ = platformStartNamedThread("qorStoreDeliver", [this] { run(); });
    }
    pending_.push_back([target, delivery] { delivery(*target); });
    changed_.notify_all();
}

void Store::drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && !busy_; });
}

void Store::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

HRESULT Store::SetSimulateModeConfig(HSTRING config) {
    const rt::HString given = rt::HString::copyOf(config);
    return calls_.call("SetSimulateModeConfig", scriptQuote(toUtf8(given.view())), [&] {
        std::lock_guard lock(mutex_);
        simulateModeConfig_ = toUtf8(given.view());
        return std::string("ok");
    });
}

HRESULT Store::GetLicenseText(HSTRING *out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return calls_.call("GetLicenseText", "", [&] {
        const StoreDescription d = description();
        *out = text(d.licenseText).detach();
        return shown(d.licenseText);
    });
}

HRESULT Store::GetLicenseFlag1(bool *flag) {
    if (!flag)
        return E_POINTER;
    return calls_.call("GetLicenseFlag1", "", [&] {
        *flag = description().licenseFlag1;
        return std::string(*flag ? "true" : "false");
    });
}

HRESULT Store::GetLicenseFlag2(bool *flag) {
    if (!flag)
        return E_POINTER;
    return calls_.call("GetLicenseFlag2", "", [&] {
        *flag = description().licenseFlag2;
        return std::string(*flag ? "true" : "false");
    });
}

HRESULT Store::GetAppGuid(GUID *guid) {
    if (!guid)
        return E_POINTER;
    return calls_.call("GetAppGuid", "", [&] {
        *guid = description().appGuid;
        return guidText(*guid);
    });
}

HRESULT Store::GetAppLink(IUriRuntimeClass **link) {
    if (!link)
        return E_POINTER;
    *link = nullptr;
    return calls_.call("GetAppLink", "", [&] {
        const StoreDescription d = description();
        if (!d.appLink)
            return std::string("null");
        *link = rt::Uri::create(rt::HString(toUtf16(*d.appLink)).get()).detach();
        return scriptQuote(*d.appLink);
    });
}

void Store::fillLicences(Native &n, int32_t handle) {
    const StoreDescription d = description();
    const HRESULT counted = n.SetLicenseCount(handle, static_cast<int32_t>(d.products.size()));
    calls_.logPush("SetLicenseCount", std::to_string(handle) + " " + std::to_string(d.products.size()), counted);
    for (size_t i = 0; i < d.products.size(); ++i) {
        const StoreProduct &p = d.products[i];
        const HRESULT hr =
            n.SetLicense(handle, static_cast<int32_t>(i), p.flag1, rt::HString(toUtf16(p.id)).get(), p.flag2);
        calls_.logPush("SetLicense", std::to_string(handle) + " " + std::to_string(i) + " " + scriptQuote(p.id), hr);
    }
}

HRESULT Store::FillProductLicenses(std::int32_t handle, std::int32_t *ignored) {
    if (ignored)
        *ignored = 0;
    return calls_.call("FillProductLicenses", std::to_string(handle), [&] {
        rt::ComPtr<Native> n = native();
        if (!n)
            return std::string("no native interface");
        bool fromThread = false;
        FillHook hook;
        {
            std::lock_guard lock(mutex_);
            fromThread = fillFromThread_;
            hook = fillHook_;
        }
        auto fill = [&] {
            if (hook)
                hook(*n, handle);
            else
                fillLicences(*n, handle);
        };
        if (fromThread) {
            // Filled by a thread of the Store's own, before this call returns.
            std::thread filler = platformStartNamedThread("qorStoreFill", fill);
            filler.join();
        } else {
            fill();
        }
        return std::string("filled");
    });
}

HRESULT Store::SelectProductLicense(HSTRING productId, bool *found) {
    if (!found)
        return E_POINTER;
    *found = false;
    const std::string id = toUtf8(rt::HString::copyOf(productId).view());
    return calls_.call("SelectProductLicense", scriptQuote(id), [&] {
        const StoreDescription d = description();
        int chosen = -1;
        for (size_t i = 0; i < d.products.size(); ++i)
            if (d.products[i].id == id)
                chosen = static_cast<int>(i);
        std::lock_guard lock(mutex_);
        selected_ = chosen;
        *found = chosen >= 0;
        return std::string(*found ? "found" : "not found");
    });
}

HRESULT Store::GetProductLicenseFlag1(bool *flag) {
    if (!flag)
        return E_POINTER;
    return calls_.call("GetProductLicenseFlag1", "", [&] {
        std::lock_guard lock(mutex_);
        *flag = selected_ >= 0 && description_.products[static_cast<size_t>(selected_)].flag1;
        return std::string(*flag ? "true" : "false");
    });
}

HRESULT Store::GetProductLicenseFlag2(bool *flag) {
    if (!flag)
        return E_POINTER;
    return calls_.call("GetProductLicenseFlag2", "", [&] {
        std::lock_guard lock(mutex_);
        *flag = selected_ >= 0 && description_.products[static_cast<size_t>(selected_)].flag2;
        return std::string(*flag ? "true" : "false");
    });
}

void Store::deliverListing(Native &n) {
    const StoreDescription d = description();
    if (d.listingOutcome == StoreDescription::ListingOutcome::Fail) {
        calls_.logPush("ListingFailed", "", n.ListingFailed());
        return;
    }
    int32_t handle = 0;
    HRESULT hr =
        n.NewListing(text(d.listingText1).get(), text(d.listingText2).get(), text(d.listingText3).get(), d.listingValue,
                     text(d.listingText4).get(), static_cast<int32_t>(d.products.size()), &handle);
    calls_.logPush("NewListing", std::to_string(d.products.size()), hr);
    for (size_t i = 0; i < d.products.size(); ++i) {
        const StoreProduct &p = d.products[i];
        hr = n.SetListingEntry(handle, static_cast<int32_t>(i), text(p.text1).get(), text(p.text2).get(),
                               text(p.text3).get(), p.value);
        calls_.logPush("SetListingEntry", std::to_string(i) + " " + shown(p.text1), hr);
    }
    calls_.logPush("DeliverListing", "", n.DeliverListing(handle, 0));
}

HRESULT Store::LoadListingInformation(bool *accepted) {
    if (!accepted)
        return E_POINTER;
    *accepted = false;
    return calls_.call("LoadListingInformation", "", [&] {
        if (description().listingOutcome == StoreDescription::ListingOutcome::Refuse)
            return std::string("false");
        *accepted = true;
        deliver([this](Native &n) { deliverListing(n); });
        return std::string("true");
    });
}

void Store::deliverPurchase(Native &n, const StoreProduct &p) {
    const rt::HString id(toUtf16(p.id));
    switch (p.outcome) {
    case StoreProduct::Outcome::NotPurchased:
        calls_.logPush("NotPurchased", scriptQuote(p.id), n.NotPurchased(id.get()));
        return;
    case StoreProduct::Outcome::Failed:
        calls_.logPush("PurchaseFailed", scriptQuote(p.id) + " " + std::to_string(p.failure.status),
                       n.PurchaseFailed(id.get(), p.failure.status, text(p.failure.message).get()));
        return;
    case StoreProduct::Outcome::Refused:
        return;
    case StoreProduct::Outcome::Receipt:
        break;
    }
    rt::ComPtr<__ICProductReceiptDataRTPublicNonVirtuals> receipt;
    HRESULT hr = n.NewProductReceipt(receipt.put());
    calls_.logPush("NewProductReceipt", "", hr);
    if (FAILED(hr) || !receipt)
        return;
    rt::ComPtr<IProductReceiptDataRT> setters;
    if (SUCCEEDED(receipt->QueryInterface(setters.put())) && setters) {
        for (const ReceiptField &f : p.receipt) {
            if (f.setter == "SetValue") {
                setters->SetValue(fieldNumber(f));
            } else if (auto it = productSetters().find(f.setter); it != productSetters().end()) {
                (setters.get()->*(it->second))(fieldText(f).get());
            }
        }
    }
    calls_.logPush("DeliverProductReceipt", scriptQuote(p.id), n.DeliverProductReceipt(receipt.get()));
    rt::ComPtr<IClosable> closable;
    if (SUCCEEDED(receipt->QueryInterface(closable.put())) && closable)
        closable->Close();
    if (p.fullApp) {
        const int32_t status = description().buyFullStatus;
        calls_.logPush("DeliverBuyFullStatus", std::to_string(status), n.DeliverBuyFullStatus(status));
    }
}

HRESULT Store::RequestProductPurchase(HSTRING productId, bool *accepted) {
    if (!accepted)
        return E_POINTER;
    *accepted = false;
    const std::string id = toUtf8(rt::HString::copyOf(productId).view());
    return calls_.call("RequestProductPurchase", scriptQuote(id), [&] {
        const StoreDescription d = description();
        const StoreProduct *product = nullptr;
        for (const StoreProduct &p : d.products)
            if (p.id == id)
                product = &p;
        if (product == nullptr || product->outcome == StoreProduct::Outcome::Refused)
            return std::string("false");
        *accepted = true;
        deliver([this, p = *product](Native &n) { deliverPurchase(n, p); });
        return std::string("true");
    });
}

void Store::deliverAppReceipt(Native &n) {
    const StoreDescription d = description();
    if (d.receiptFailure) {
        calls_.logPush("ReceiptRequestFailed", std::to_string(d.receiptFailure->status),
                       n.ReceiptRequestFailed(d.receiptFailure->status, text(d.receiptFailure->message).get()));
        return;
    }
    if (d.receiptParseFailure) {
        calls_.logPush("ReceiptParseFailed", shown(*d.receiptParseFailure),
                       n.ReceiptParseFailed(text(*d.receiptParseFailure).get()));
        return;
    }
    if (!d.appReceipt)
        return;
    rt::ComPtr<__ICApplicationReceiptDataRTPublicNonVirtuals> receipt;
    HRESULT hr = n.NewAppReceipt(receipt.put());
    calls_.logPush("NewAppReceipt", "", hr);
    if (FAILED(hr) || !receipt)
        return;
    rt::ComPtr<IApplicationReceiptDataRT> setters;
    if (SUCCEEDED(receipt->QueryInterface(setters.put())) && setters) {
        for (const ReceiptField &f : d.appReceipt->fields)
            if (auto it = appSetters().find(f.setter); it != appSetters().end())
                (setters.get()->*(it->second))(fieldText(f).get());
        if (!d.appReceipt->products.empty()) {
            setters->SetProductReceiptCount(static_cast<int32_t>(d.appReceipt->products.size()));
            for (size_t i = 0; i < d.appReceipt->products.size(); ++i) {
                const int32_t index = static_cast<int32_t>(i);
                for (const ReceiptField &f : d.appReceipt->products[i]) {
                    if (f.setter == "SetProductReceiptValue")
                        setters->SetProductReceiptValue(index, fieldNumber(f));
                    else if (auto it = entrySetters().find(f.setter); it != entrySetters().end())
                        (setters.get()->*(it->second))(index, fieldText(f).get());
                }
            }
        }
    }
    calls_.logPush("DeliverAppReceipt", "", n.DeliverAppReceipt(receipt.get()));
    rt::ComPtr<IClosable> closable;
    if (SUCCEEDED(receipt->QueryInterface(closable.put())) && closable)
        closable->Close();
}

HRESULT Store::RequestFirstAction(bool *done) {
    if (!done)
        return E_POINTER;
    *done = false;
    return calls_.call("RequestFirstAction", "", [&] {
        *done = true;
        deliver([this](Native &n) { deliverAppReceipt(n); });
        return std::string("true");
    });
}

void Store::deliverUnfulfilled(Native &n) {
    const StoreDescription d = description();
    if (d.fulfilmentFailure) {
        calls_.logPush("FulfillmentFailed", std::to_string(d.fulfilmentFailure->status),
                       n.FulfillmentFailed(d.fulfilmentFailure->status, text(d.fulfilmentFailure->message).get()));
        return;
    }
    int32_t handle = 0;
    HRESULT hr = n.NewUnfulfilledList(static_cast<uint32_t>(d.unfulfilled.size()), &handle);
    calls_.logPush("NewUnfulfilledList", std::to_string(d.unfulfilled.size()), hr);
    for (size_t i = 0; i < d.unfulfilled.size(); ++i) {
        const auto &t = d.unfulfilled[i];
        auto at = [&](size_t k) { return k < t.size() ? text(t[k]) : rt::HString(); };
        hr = n.SetUnfulfilledEntry(handle, static_cast<int32_t>(i), at(0).get(), at(1).get(), at(2).get());
        calls_.logPush("SetUnfulfilledEntry", std::to_string(i), hr);
    }
    calls_.logPush("DeliverUnfulfilledList", "", n.DeliverUnfulfilledList(handle));
}

HRESULT Store::RequestSecondAction(bool *done) {
    if (!done)
        return E_POINTER;
    *done = false;
    return calls_.call("RequestSecondAction", "", [&] {
        *done = true;
        deliver([this](Native &n) { deliverUnfulfilled(n); });
        return std::string("true");
    });
}

namespace {

class StoreService final : public ScriptedService {
public:
    explicit StoreService(ServiceLog *log) : store_(rt::ComPtr<Store>::attach(new Store(log))) {}
    ~StoreService() override { unregister(); }

    const char *name() const override { return "store"; }
    bool hasMethod(const std::string &m) const override {
        static const char *const kMethods[] = {"SetSimulateModeConfig",
                                               "RequestFirstAction",
                                               "GetLicenseText",
                                               "GetLicenseFlag1",
                                               "GetLicenseFlag2",
                                               "GetAppGuid",
                                               "GetAppLink",
                                               "FillProductLicenses",
                                               "SelectProductLicense",
                                               "GetProductLicenseFlag1",
                                               "GetProductLicenseFlag2",
                                               "LoadListingInformation",
                                               "RequestProductPurchase",
                                               "RequestSecondAction"};
        for (const char *k : kMethods)
            if (m == k)
                return true;
        return false;
    }
    ScriptedCalls &calls() override { return store_->calls(); }

    bool parse(const std::vector<std::string> &w, const ScriptPaths &, std::function<void()> *action,
               std::string *error) override {
        rt::ComPtr<Store> store = store_;
        if (w.size() == 2 && w[0] == "deliver" && (w[1] == "inline" || w[1] == "thread")) {
            const bool deliverInline = w[1] == "inline";
            *action = [store, deliverInline] { store->setDeliverInline(deliverInline); };
            return true;
        }
        *error = "usage: store deliver inline|thread";
        return false;
    }

    bool registerWith(const RuntimeLibrary &runtime, std::string *error) override {
        try {
            store_->attach(runtime.activate<__IqorWindowsStoreBillingNativePublicNonVirtuals>(
                u"qor_native.qorWindowsStoreBillingNative"));
        } catch (const rt::PlatformException &e) {
            *error = std::string("activating the Store's native interface failed: ") + e.what();
            return false;
        }
        if (!shim_.add(runtime, u"qor_native.qorWindowsStoreBillingShim", store_.get(), "Store", error))
            return false;
        store_->logConfiguration();
        return true;
    }

    void stop() override { store_->shutdown(); }
    void unregister() override {
        store_->shutdown();
        shim_.remove();
        store_->attach(nullptr);
    }

    Store &store() { return *store_.get(); }

private:
    rt::ComPtr<Store> store_;
    ShimRegistration<__IqorWindowsStoreBillingShimPublicNonVirtuals> shim_;
};

} // namespace

std::unique_ptr<ScriptedService> makeStoreService(ServiceLog *log) { return std::make_unique<StoreService>(log); }

bool storeServiceSetDescription(ScriptedService &service, StoreDescription description) {
    auto *s = dynamic_cast<StoreService *>(&service);
    if (s == nullptr)
        return false;
    s->store().setDescription(std::move(description));
    return true;
}

} // namespace frontend
