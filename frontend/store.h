// The front end's simulated Store: an IFrontEndStore whose catalogue, licences and outcomes come from a
// description (qor-run --store FILE, a JSON file; see store_file.h), and which delivers its results through the
// runtime's qorWindowsStoreBillingNative, inside the call or from its own thread. Receipts are built only through
// the receipt classes' setters, from the fields as written (a signature included: nothing is made up), and each
// is closed right after its delivery. Every call is logged (service "store").
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "frontend/scripted_service.h"
#include "platform/rt/guid.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/front_end.h"
#include "qor_native/runtime_classes.h"

namespace frontend {

// A receipt field: a setter's name and what it is given, a text or a number.
struct ReceiptField {
    std::string setter;
    std::variant<std::string, int32_t> value;
};

// An application receipt: its own fields, then its products' entries (SetProductReceiptCount with their count,
// then each entry's indexed setters).
struct AppReceiptSpec {
    std::vector<ReceiptField> fields;
    std::vector<std::vector<ReceiptField>> products;
};

// A failure the Store reports with a status and a message.
struct StatusFailure {
    int32_t status = 0;
    std::optional<std::string> message;
};

struct StoreProduct {
    std::string id;
    bool flag1 = false;
    bool flag2 = false;
    // The listing entry: texts and value.
    std::optional<std::string> text1, text2, text3;
    int32_t value = 0;
    bool fullApp = false; // buying it delivers the buy-full status afterwards
    enum class Outcome { Receipt, NotPurchased, Failed, Refused } outcome = Outcome::Receipt;
    std::vector<ReceiptField> receipt; // for Receipt
    StatusFailure failure;             // for Failed
};

struct StoreDescription {
    // The app.
    GUID appGuid{};
    std::optional<std::string> appLink; // an absolute URI, or none
    bool licenseFlag1 = false;
    bool licenseFlag2 = false;
    std::optional<std::string> licenseText;
    std::vector<StoreProduct> products;
    // The listing's header and outcome.
    std::optional<std::string> listingText1, listingText2, listingText3, listingText4;
    int32_t listingValue = 0;
    enum class ListingOutcome { Deliver, Fail, Refuse } listingOutcome = ListingOutcome::Deliver;
    // Unfulfilled consumables (three texts each), or a fulfilment failure.
    std::vector<std::vector<std::optional<std::string>>> unfulfilled;
    std::optional<StatusFailure> fulfilmentFailure;
    // The application receipt, or its failure (a request failure with a status, or a parse failure's message).
    std::optional<AppReceiptSpec> appReceipt;
    std::optional<StatusFailure> receiptFailure;
    std::optional<std::optional<std::string>> receiptParseFailure;
    int32_t buyFullStatus = 0;
};

class Store final : public rt::RuntimeClass<Store, IFrontEndStore> {
public:
    static std::u16string_view runtimeClassName() { return u"qor_run.Store"; }

    explicit Store(ServiceLog *log = nullptr);
    ~Store() override;

    void setDescription(StoreDescription description);
    // Where results go; null: none are delivered.
    void attach(rt::ComPtr<__IqorWindowsStoreBillingNativePublicNonVirtuals> native);
    // Deliveries inside the call (true, the default) or from the Store's own thread.
    void setDeliverInline(bool inline_);
    // FillProductLicenses fills from another thread of the Store, waiting for it before it returns.
    void setFillFromThread(bool fromThread);
    // FillProductLicenses runs the hook with the handle instead of filling from the description (for tests that
    // fill a licence record their own way); null: from the description.
    using FillHook = std::function<void(__IqorWindowsStoreBillingNativePublicNonVirtuals &native, int32_t handle)>;
    void setFillHook(FillHook hook);
    // Waits until the Store's thread has made every delivery queued so far.
    void drain();
    // Ends the Store's thread.
    void shutdown();

    ScriptedCalls &calls() { return calls_; }
    std::string simulateModeConfig() const;
    // One log line with what the description holds (its app, product count and listing outcome).
    void logConfiguration();

    HRESULT SetSimulateModeConfig(HSTRING config) override;
    HRESULT RequestFirstAction(bool *done) override;
    HRESULT GetLicenseText(HSTRING *text) override;
    HRESULT GetLicenseFlag1(bool *flag) override;
    HRESULT GetLicenseFlag2(bool *flag) override;
    HRESULT GetAppGuid(GUID *guid) override;
    HRESULT GetAppLink(IUriRuntimeClass **link) override;
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT FillProductLicenses(std::int32_t licenseHandle, std::int32_t *ignored) override;
    HRESULT SelectProductLicense(HSTRING productId, bool *found) override;
    HRESULT GetProductLicenseFlag1(bool *flag) override;
    HRESULT GetProductLicenseFlag2(bool *flag) override;
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT LoadListingInformation(bool *accepted) override;
    HRESULT RequestProductPurchase(HSTRING productId, bool *accepted) override;
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT RequestSecondAction(bool *done) override;

private:
    using Native = __IqorWindowsStoreBillingNativePublicNonVirtuals;
    // Runs the delivery inside the call or on the Store's thread.
    void deliver(std::function<void(Native &)> delivery);
    void run();
    void fillLicences(Native &native, int32_t handle);
    void deliverListing(Native &native);
    void deliverPurchase(Native &native, const StoreProduct &product);
    void deliverAppReceipt(Native &native);
    void deliverUnfulfilled(Native &native);
    rt::ComPtr<Native> native() const;
    StoreDescription description() const;

    ScriptedCalls calls_;
    mutable std::mutex mutex_; // guards the fields below
    StoreDescription description_;
    rt::ComPtr<Native> native_;
    std::string simulateModeConfig_;
    bool inline_ = true;
    bool fillFromThread_ = false;
    FillHook fillHook_;
    int selected_ = -1; // the product SelectProductLicense chose
    std::deque<std::function<void()>> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::condition_variable changed_;
    std::thread thread_;
};

// The "store ..." lines of a services script:
//   store deliver inline|thread   deliveries inside the call, or from the Store's own thread
// (with "store fail METHOD [HRESULT]" and "store throw METHOD" as for every service). The description comes from
// qor-run --store FILE; without one the Store has an empty catalogue.
std::unique_ptr<ScriptedService> makeStoreService(ServiceLog *log);
// Gives the "store" service of a script the description read from a file.
bool storeServiceSetDescription(ScriptedService &service, StoreDescription description);

} // namespace frontend
