// The driver query behind the pointer's GetOSVersion. The cached text is copied and replaced under its mutex; one
// std::call_once starts the query, so racing first calls start one.
#include "win8/input/pointer_os_version.h"
#include "win8/input/pointer_os_version_testing.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/rt/async_operation.h"
#include "platform/rt/com_ptr.h"
#include "platform/rt/delegate.h"
#include "platform/rt/string.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/pnp_object.h"

namespace {

constexpr char16_t kPnpObjectClass[] = u"Windows.Devices.Enumeration.Pnp.PnpObject";
constexpr char16_t kDriverVersionKey[] = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},3";
constexpr char16_t kDriverProviderKey[] = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},9";
// The devices of the computer's own container.
constexpr char16_t kOwnContainerFilter[] = u"System.Devices.ContainerId:=\"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}\"";
constexpr char16_t kProvider[] = u"Microsoft";

struct Cache {
    std::mutex mutex;                  // guards text
    std::u16string text;               // the version found, empty until then
    std::once_flag queryStarted;       // replaced only by the tests' reset
    std::atomic<bool> answered{false}; // the query's continuation has run
};

// Marks the query answered however its continuation leaves.
struct Answered {
    explicit Answered(Cache &c) : cache(c) {}
    ~Answered() { cache.answered.store(true, std::memory_order_release); }
    Cache &cache;
};

std::mutex gCacheSwap; // guards gCache itself (the tests' reset swaps it)
// Never destroyed: a continuation may still run on a pool thread while the process exits.
auto *gCache = new std::shared_ptr<Cache>(std::make_shared<Cache>());

std::shared_ptr<Cache> cache() {
    std::lock_guard lock(gCacheSwap);
    return *gCache;
}

std::optional<std::u16string> lookup(IPnpPropertyMapView *properties, const char16_t *key) {
    rt::HString k{std::u16string_view(key)};
    rt::HString value;
    if (FAILED(properties->Lookup(k.get(), value.put())))
        return std::nullopt;
    return std::u16string(value.view());
}

// The devices of a completed query.
std::vector<PointerDriverInfo> readDevices(IPnpObjectCollection *collection) {
    std::vector<PointerDriverInfo> devices;
    std::uint32_t size = 0;
    if (collection == nullptr || FAILED(collection->get_Size(&size)))
        return devices;
    for (std::uint32_t i = 0; i < size; ++i) {
        rt::ComPtr<IPnpObject> object;
        rt::ComPtr<IPnpPropertyMapView> properties;
        if (FAILED(collection->GetAt(i, object.put())) || !object || FAILED(object->get_Properties(properties.put())) ||
            !properties)
            continue;
        devices.push_back({lookup(properties.get(), kDriverProviderKey), lookup(properties.get(), kDriverVersionKey)});
    }
    return devices;
}

void onQueryCompleted(const std::shared_ptr<Cache> &target, IPnpFindAllOperation *operation, AsyncStatus status) {
    Answered answered(*target);
    if (status != AsyncStatus::Completed)
        return;
    rt::ComPtr<IPnpObjectCollection> collection;
    if (FAILED(operation->GetResults(collection.put())))
        return;
    std::u16string version = pointerPickDriverVersion(readDevices(collection.get()));
    if (version.empty())
        return; // nothing matched: the cached text stays as it was
    std::lock_guard lock(target->mutex);
    target->text = std::move(version);
}

void startQuery(const std::shared_ptr<Cache> &target) {
    rt::HString className{std::u16string_view(kPnpObjectClass)};
    rt::ComPtr<IPnpObjectStatics> statics;
    if (FAILED(sensorsGetActivationFactory(className.get(), IPnpObjectStatics::kIid,
                                           reinterpret_cast<void **>(statics.put()))) ||
        !statics)
        return;
    const rt::HString keys[] = {rt::HString(std::u16string_view(kDriverVersionKey)),
                                rt::HString(std::u16string_view(kDriverProviderKey))};
    const HSTRING keyHandles[] = {keys[0].get(), keys[1].get()};
    rt::HString filter{std::u16string_view(kOwnContainerFilter)};
    rt::ComPtr<IPnpFindAllOperation> operation;
    if (FAILED(statics->FindAllAsyncAqsFilter(PnpObjectType::Device, 2, keyHandles, filter.get(), operation.put())) ||
        !operation)
        return;
    // Not awaited: the continuation runs when the operation ends (on the pool), or at once when it already has.
    auto handler = rt::makeDelegate<PnpFindAllCompletedHandler>(
        [target](IPnpFindAllOperation *op, AsyncStatus status) { onQueryCompleted(target, op, status); });
    operation->put_Completed(handler.get());
}

} // namespace

std::u16string pointerPickDriverVersion(const std::vector<PointerDriverInfo> &devices) {
    std::map<std::u16string, int> found; // ordered by code units
    for (const PointerDriverInfo &d : devices) {
        if (!d.provider || d.provider->empty() || *d.provider != kProvider || !d.version || d.version->empty())
            continue;
        const size_t first = d.version->find(u'.');
        const size_t second = first == std::u16string::npos ? first : d.version->find(u'.', first + 1);
        if (second == std::u16string::npos)
            continue;
        ++found[d.version->substr(0, second)];
    }
    return found.empty() ? std::u16string() : found.rbegin()->first;
}

void pointerQueryDriverVersions() {
    std::shared_ptr<Cache> c = cache();
    std::call_once(c->queryStarted, [&c] { startQuery(c); });
}

std::u16string pointerGetOSVersion() {
    pointerQueryDriverVersions();
    std::shared_ptr<Cache> c = cache();
    std::lock_guard lock(c->mutex);
    return c->text;
}

bool pointerOSVersionAnsweredForTesting() { return cache()->answered.load(std::memory_order_acquire); }

void pointerResetOSVersionForTesting() {
    std::lock_guard lock(gCacheSwap);
    *gCache = std::make_shared<Cache>();
}
