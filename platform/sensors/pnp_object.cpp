// The PnpObject stand-in: the host's devices, filtered and reduced to the requested properties, handed out in a
// collection through an operation that completes as the host chose.
#include "platform/sensors/pnp_object.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rt/com_ptr.h"
#include "platform/rt/host_calls.h"
#include "platform/rt/runtime_class.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/host.h"
#include "platform/sensors/host_state.h"

namespace {

using Properties = std::vector<std::pair<std::u16string, std::u16string>>;

// A list of key and value pairs that is fixed once built, so it is read without a lock. It keeps
// duplicates: a key that was asked for twice counts twice in get_Size, while HasKey and Lookup
// stop at the first match.
class PropertyMap final : public rt::RuntimeClass<PropertyMap, IPnpPropertyMapView> {
public:
    static std::u16string_view runtimeClassName() {
        return u"Windows.Foundation.Collections.IMapView`2<String, Object>";
    }
    explicit PropertyMap(Properties properties) : properties_(std::move(properties)) {}

    HRESULT get_Size(std::uint32_t *size) override {
        if (!size)
            return E_POINTER;
        *size = static_cast<std::uint32_t>(properties_.size());
        return S_OK;
    }
    HRESULT HasKey(HSTRING key, bool *found) override {
        if (!found)
            return E_POINTER;
        *found = find(key) != nullptr;
        return S_OK;
    }
    HRESULT Lookup(HSTRING key, HSTRING *value) override {
        if (!value)
            return E_POINTER;
        *value = nullptr;
        const std::u16string *v = find(key);
        if (!v)
            return E_BOUNDS;
        // The value is copied into a new string that belongs to the caller.
        return WindowsCreateString(v->data(), static_cast<std::uint32_t>(v->size()), value);
    }

private:
    // A linear, case-sensitive search. The pointer it returns leads into properties_ and is good
    // only while this map lives, so the callers above use it before they return.
    const std::u16string *find(HSTRING key) const {
        std::uint32_t length = 0;
        const char16_t *raw = WindowsGetStringRawBuffer(key, &length);
        const std::u16string_view k(raw, length);
        // Bound by reference, so the address returned is that of the stored value. A copy made for
        // the loop would be gone on return.
        for (const auto &[name, value] : properties_)
            if (name == k)
                return &value;
        return nullptr;
    }
    const Properties properties_;
};

// One matching device as it was when the query ran. The id and the properties are copies, so
// clearing or adding host devices later does not change an object already handed out.
class PnpObjectImpl final : public rt::RuntimeClass<PnpObjectImpl, IPnpObject> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Devices.Enumeration.Pnp.PnpObject"; }
    PnpObjectImpl(std::u16string id, Properties properties)
        : id_(std::move(id)), properties_(rt::ComPtr<PropertyMap>::attach(new PropertyMap(std::move(properties)))) {}

    // The answer can be a constant because findAll builds objects only when it is asked for
    // PnpObjectType::Device.
    HRESULT get_Type(PnpObjectType *type) override {
        if (!type)
            return E_POINTER;
        *type = PnpObjectType::Device;
        return S_OK;
    }
    HRESULT get_Id(HSTRING *id) override {
        if (!id)
            return E_POINTER;
        return WindowsCreateString(id_.data(), static_cast<std::uint32_t>(id_.size()), id);
    }
    // Hands out the same map at each call, with a reference added that the caller must release.
    // The map can therefore outlive this object.
    HRESULT get_Properties(IPnpPropertyMapView **properties) override {
        if (!properties)
            return E_POINTER;
        *properties = properties_.get();
        (*properties)->AddRef();
        return S_OK;
    }

private:
    const std::u16string id_;
    const rt::ComPtr<PropertyMap> properties_;
};

class Collection final : public rt::RuntimeClass<Collection, IPnpObjectCollection> {
public:
    static std::u16string_view runtimeClassName() { return u"Windows.Devices.Enumeration.Pnp.PnpObjectCollection"; }
    explicit Collection(std::vector<rt::ComPtr<PnpObjectImpl>> objects) : objects_(std::move(objects)) {}

    HRESULT get_Size(std::uint32_t *size) override {
        if (!size)
            return E_POINTER;
        *size = static_cast<std::uint32_t>(objects_.size());
        return S_OK;
    }
    HRESULT GetAt(std::uint32_t index, IPnpObject **object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // With two objects, indexes 0 and 1 are accepted and 2 gives E_BOUNDS with a null result.
        // An empty collection refuses every index.
        if (index >= objects_.size())
            return E_BOUNDS;
        *object = objects_[index].get();
        (*object)->AddRef();
        return S_OK;
    }

private:
    const std::vector<rt::ComPtr<PnpObjectImpl>> objects_;
};

// The state shared by the enumeration and the host's controls. findAll reads the devices and the
// completion and adds to the queries and the held list; the sensors_host functions below set, read
// and empty them.
struct HostState {
    std::mutex mutex; // guards everything below
    std::vector<sensors_host::PnpDevice> devices;
    sensors_host::PnpCompletion completion = sensors_host::PnpCompletion::Immediate;
    // Each operation is paired with the result picked when it was started. The references here
    // keep both alive even if the caller has let go of the operation.
    std::vector<std::pair<rt::ComPtr<PnpFindAllOperation>, rt::ComPtr<Collection>>> held;
    std::vector<sensors_host::PnpQuery> queries;
};

// Never destroyed: pool threads may still complete late operations.
HostState &host() { return rt::processSingleton<HostState>(); }

// The view borrows the string's own buffer, so findAll copies it into the query before keeping it.
std::u16string_view viewOf(HSTRING s) {
    std::uint32_t length = 0;
    const char16_t *raw = WindowsGetStringRawBuffer(s, &length);
    return {raw, length};
}

// Changes only the letters a to z: 'f' becomes 'F', while digits, braces and letters outside ASCII
// stay as they are. That is enough for the hexadecimal digits of a container GUID.
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

// "DEVICE\N" for the Nth installed device.
std::u16string deviceId(int n) {
    std::u16string digits;
    // Takes the lowest digit first and puts each one in front: 12 gives "2", then "12". The test
    // comes last so that 0 would still give one digit.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10));
        n /= 10;
    } while (n > 0);
    return u"DEVICE\\" + digits;
}

// The head includes the opening quote and is 29 characters long. For the 38-character computer
// container the whole filter has 29 + 38 + 1 = 68 characters, and parseFilter cuts out the 38 in
// the middle.
constexpr std::u16string_view kContainerFilterHead = u"System.Devices.ContainerId:=\"";

// The container a filter asks for: true with an empty container for no filter; false for a filter of any other
// form.
bool parseFilter(std::u16string_view filter, std::u16string_view *container, bool *any) {
    *any = filter.empty();
    if (*any)
        return true;
    // The extra 1 makes the closing quote a different character from the opening one. Without it
    // the bare head would pass, since it ends in a quote too, and the length computed for the
    // container would wrap below zero.
    if (filter.size() < kContainerFilterHead.size() + 1 ||
        filter.substr(0, kContainerFilterHead.size()) != kContainerFilterHead || filter.back() != u'"')
        return false;
    *container = filter.substr(kContainerFilterHead.size(), filter.size() - kContainerFilterHead.size() - 1);
    // Refuses an empty container, and a quote inside it, which is how two tests joined into one
    // text would show up.
    return !container->empty() && container->find(u'"') == std::u16string_view::npos;
}

// The requested properties the device has, in the order asked.
Properties propertiesOf(const sensors_host::PnpDevice &device, const std::vector<std::u16string> &keys) {
    Properties out;
    for (const std::u16string &key : keys) {
        // Stays null for a key that is not known here. Such a key is left out without an error,
        // just like a known key whose value the device lacks. Both container keys lead to the same
        // value, stored under the key that was asked for.
        const std::optional<std::u16string> *value = nullptr;
        if (key == sensors::kPnpKeyDriverVersion)
            value = &device.version;
        else if (key == sensors::kPnpKeyDriverProvider)
            value = &device.provider;
        else if (key == sensors::kPnpKeyContainerId || key == sensors::kPnpKeyContainerIdName)
            value = &device.container;
        if (value && value->has_value())
            out.emplace_back(key, **value);
    }
    return out;
}

// The body of both statics. It records the query and picks the devices under the lock, then builds
// the operation and settles it with the lock released. On each error return the caller's operation
// pointer is null.
HRESULT findAll(PnpObjectType type, std::uint32_t keyCount, const HSTRING *keys, bool filtered, HSTRING filter,
                IPnpFindAllOperation **operation) {
    if (!operation)
        return E_POINTER;
    *operation = nullptr;
    // No keys at all is valid, even with a null array: the objects then carry empty property maps.
    if (keyCount != 0 && !keys)
        return E_INVALIDARG;
    sensors_host::PnpQuery query;
    query.type = static_cast<int32_t>(type);
    for (std::uint32_t i = 0; i < keyCount; ++i)
        query.keys.emplace_back(viewOf(keys[i]));
    query.filtered = filtered;
    query.filter = std::u16string(viewOf(filter));

    HostState &h = host();
    std::vector<rt::ComPtr<PnpObjectImpl>> objects;
    sensors_host::PnpCompletion completion;
    {
        std::lock_guard lock(h.mutex);
        // Recorded before the refusal and the filter check, so pnpQueries also shows calls that
        // were refused or had a malformed filter. Calls with a null key array have returned
        // earlier and are not recorded.
        h.queries.push_back(query);
        // Copied under the lock, so the switch below acts on the choice in force when the query
        // was recorded.
        completion = h.completion;
        if (completion == sensors_host::PnpCompletion::Refused)
            return E_FAIL;
        // Will point into query.filter, so query must stay alive and unchanged until the loop is
        // done.
        std::u16string_view container;
        bool any = true;
        if (!parseFilter(query.filter, &container, &any))
            return E_INVALIDARG;
        // Another type is no error: its operation settles in the same way, with an empty
        // collection when it succeeds.
        if (type == PnpObjectType::Device) {
            int n = 0;
            for (const sensors_host::PnpDevice &device : h.devices) {
                // Counts the devices that the filter skips as well, so an id does not depend on
                // the filter: if only the third of three devices matches, its id is still
                // DEVICE\3.
                ++n;
                // A device without a container is found only when there is no filter.
                if (!any && (!device.container || !sameIgnoringCase(*device.container, container)))
                    continue;
                objects.push_back(rt::ComPtr<PnpObjectImpl>::attach(
                    new PnpObjectImpl(deviceId(n), propertiesOf(device, query.keys))));
            }
        }
    }
    auto op = rt::ComPtr<PnpFindAllOperation>::attach(new PnpFindAllOperation());
    auto collection = rt::ComPtr<Collection>::attach(new Collection(std::move(objects)));
    switch (completion) {
    case sensors_host::PnpCompletion::Immediate:
        op->complete(collection.get());
        break;
    case sensors_host::PnpCompletion::Failed:
        op->fail(E_FAIL);
        break;
    // The held case. The mutex is taken again here and is not recursive, so the lock above must
    // have ended by now.
    default: {
        std::lock_guard lock(h.mutex);
        // The list takes references of its own, so op can still pass its creation reference to the
        // caller below.
        h.held.emplace_back(op, collection);
        break;
    }
    }
    *operation = op.detach();
    return S_OK;
}

class Statics final : public rt::RuntimeClass<Statics, IPnpObjectStatics, IActivationFactory> {
public:
    static std::u16string_view runtimeClassName() { return sensors::kPnpObjectClassName; }

    HRESULT FindAllAsync(PnpObjectType type, std::uint32_t keyCount, const HSTRING *keys,
                         IPnpFindAllOperation **operation) override {
        return findAll(type, keyCount, keys, false, nullptr, operation);
    }
    // An empty filter finds the same devices as FindAllAsync; the two calls differ only in the
    // filtered flag of the recorded query.
    HRESULT FindAllAsyncAqsFilter(PnpObjectType type, std::uint32_t keyCount, const HSTRING *keys, HSTRING filter,
                                  IPnpFindAllOperation **operation) override {
        return findAll(type, keyCount, keys, true, filter, operation);
    }
    // Only the static methods are offered, so there is no instance to create.
    HRESULT ActivateInstance(IInspectable **instance) override {
        if (instance)
            *instance = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace

namespace sensors {

// One for the process, never released.
IActivationFactory *pnpObjectFactory() { return &rt::processSingleton<Statics>(); }

void pnpClearHostState() {
    std::vector<std::pair<rt::ComPtr<PnpFindAllOperation>, rt::ComPtr<Collection>>> held;
    {
        std::lock_guard lock(host().mutex);
        held.swap(host().held);
        host().devices.clear();
        host().queries.clear();
        host().completion = sensors_host::PnpCompletion::Immediate;
    }
    // Done after the lock is released, because Cancel runs handlers, and one that starts a new
    // query or calls a host function needs the same mutex.
    for (auto &entry : held)
        entry.first->Cancel();
}

} // namespace sensors

namespace sensors_host {

// The order of installation decides the ids, and equal devices are not merged. Operations already
// held keep the result they were given.
void pnpInstallDevice(const PnpDevice &device) {
    std::lock_guard lock(host().mutex);
    host().devices.push_back(device);
}

void pnpInstallComputerDevice(const std::u16string &provider, const std::u16string &version) {
    pnpInstallDevice({std::u16string(sensors::kPnpComputerContainer), provider, version});
}

// Applies to queries made from now on; operations already held stay held.
void pnpSetCompletion(PnpCompletion completion) {
    std::lock_guard lock(host().mutex);
    host().completion = completion;
}

// Takes the whole list in one swap and completes it outside the lock, so handlers may use the host
// again. An operation that is held meanwhile goes into the host's new list and is not counted
// here.
int pnpReleaseHeld() {
    std::vector<std::pair<rt::ComPtr<PnpFindAllOperation>, rt::ComPtr<Collection>>> held;
    {
        std::lock_guard lock(host().mutex);
        held.swap(host().held);
    }
    for (auto &[op, collection] : held)
        op->complete(collection.get());
    return static_cast<int>(held.size());
}

int pnpHeldCount() {
    std::lock_guard lock(host().mutex);
    return static_cast<int>(host().held.size());
}

std::vector<PnpQuery> pnpQueries() {
    std::lock_guard lock(host().mutex);
    return host().queries;
}

} // namespace sensors_host
