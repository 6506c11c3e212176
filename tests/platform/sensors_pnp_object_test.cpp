// The device-enumeration stand-in as its callers see it: activation by class name, the filter, the requested
// properties, the completions the host picks, and the host's record.
#include "platform/sensors/pnp_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/rt/delegate.h"
#include "platform/rt/string.h"
#include "platform/sensors/activation.h"
#include "platform/sensors/host.h"

namespace {

AsyncStatus statusOf(IPnpFindAllOperation *op) {
    rt::ComPtr<IAsyncInfo> info;
    AsyncStatus status = AsyncStatus::Started;
    if (SUCCEEDED(op->QueryInterface(info.put())))
        info->get_Status(&status);
    return status;
}

const std::u16string kComputer = u"{00000000-0000-0000-FFFF-FFFFFFFFFFFF}";
const std::u16string kVersion = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},3";
const std::u16string kProvider = u"{A8B865DD-2E3D-4094-AD97-E593A70C75D6},9";

class PnpObjectStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        sensors_host::reset();
        rt::HString name{std::u16string_view(u"Windows.Devices.Enumeration.Pnp.PnpObject")};
        ASSERT_EQ(
            sensorsGetActivationFactory(name.get(), IPnpObjectStatics::kIid, reinterpret_cast<void **>(statics.put())),
            S_OK);
    }
    void TearDown() override { sensors_host::reset(); }

    // Finds with the keys and filter; the objects' properties as "key=value;" texts (missing keys left out).
    HRESULT find(const std::vector<std::u16string> &keys, const std::u16string *filter,
                 rt::ComPtr<IPnpFindAllOperation> *op, PnpObjectType type = PnpObjectType::Device) {
        std::vector<rt::HString> k;
        std::vector<HSTRING> raw;
        for (const auto &key : keys)
            k.emplace_back(key);
        for (const auto &key : k)
            raw.push_back(key.get());
        if (!filter)
            return statics->FindAllAsync(type, uint32_t(raw.size()), raw.data(), op->put());
        rt::HString f{*filter};
        return statics->FindAllAsyncAqsFilter(type, uint32_t(raw.size()), raw.data(), f.get(), op->put());
    }
    static std::vector<std::string> describe(IPnpFindAllOperation *op, const std::vector<std::u16string> &keys) {
        std::vector<std::string> out;
        rt::ComPtr<IPnpObjectCollection> collection;
        EXPECT_EQ(op->GetResults(collection.put()), S_OK);
        uint32_t size = 0;
        collection->get_Size(&size);
        for (uint32_t i = 0; i < size; ++i) {
            rt::ComPtr<IPnpObject> object;
            rt::ComPtr<IPnpPropertyMapView> properties;
            EXPECT_EQ(collection->GetAt(i, object.put()), S_OK);
            EXPECT_EQ(object->get_Properties(properties.put()), S_OK);
            std::string text;
            for (const auto &key : keys) {
                rt::HString k{key}, value;
                if (SUCCEEDED(properties->Lookup(k.get(), value.put())))
                    for (char16_t c : value.view())
                        text += char(c);
                text += ';';
            }
            out.push_back(text);
        }
        rt::ComPtr<IPnpObject> none;
        EXPECT_EQ(collection->GetAt(size, none.put()), E_BOUNDS);
        return out;
    }

    rt::ComPtr<IPnpObjectStatics> statics;
};

TEST_F(PnpObjectStandIn, OnlyItsOwnClassIsServedAndEveryNameIsRecorded) {
    rt::HString other{std::u16string_view(u"Windows.Devices.Sensors.Nothing")};
    void *factory = reinterpret_cast<void *>(1);
    EXPECT_EQ(sensorsGetActivationFactory(other.get(), IPnpObjectStatics::kIid, &factory), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(sensors_host::activationRequests(),
              (std::vector<std::u16string>{u"Windows.Devices.Enumeration.Pnp.PnpObject",
                                           u"Windows.Devices.Sensors.Nothing"}));
    sensors_host::reset();
    EXPECT_TRUE(sensors_host::activationRequests().empty());
}

TEST_F(PnpObjectStandIn, TheContainerFilterAndTheRequestedProperties) {
    sensors_host::pnpInstallComputerDevice(u"Microsoft", u"6.3.9600.1");
    sensors_host::pnpInstallDevice({u"{12345678-0000-0000-0000-000000000000}", u"Contoso", u"1.2.3"});
    sensors_host::pnpInstallDevice({kComputer, std::nullopt, u"2.0.0"});
    const std::vector<std::u16string> keys = {kVersion, kProvider};
    rt::ComPtr<IPnpFindAllOperation> op;
    const std::u16string filter = u"System.Devices.ContainerId:=\"" + kComputer + u"\"";
    ASSERT_EQ(find(keys, &filter, &op), S_OK);
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Completed);
    EXPECT_EQ(describe(op.get(), keys), (std::vector<std::string>{"6.3.9600.1;Microsoft;", "2.0.0;;"}));
    // No filter: every device; only the keys asked for.
    ASSERT_EQ(find({kProvider}, nullptr, &op), S_OK);
    EXPECT_EQ(describe(op.get(), keys), (std::vector<std::string>{";Microsoft;", ";Contoso;", ";;"}));
    // Another object type has no devices here.
    ASSERT_EQ(find(keys, nullptr, &op, PnpObjectType::DeviceInterface), S_OK);
    EXPECT_TRUE(describe(op.get(), keys).empty());
    const std::u16string bad = u"System.Devices.ContainerId:={x}";
    EXPECT_EQ(find(keys, &bad, &op), E_INVALIDARG);
    const auto queries = sensors_host::pnpQueries();
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_TRUE(queries[0].filtered);
    EXPECT_EQ(queries[0].filter, filter);
    EXPECT_FALSE(queries[1].filtered);
    EXPECT_EQ(queries[1].keys, (std::vector<std::u16string>{kProvider}));
    EXPECT_EQ(queries[2].type, 1);
}

TEST_F(PnpObjectStandIn, HeldFailedAndRefusedCompletions) {
    sensors_host::pnpInstallComputerDevice(u"Microsoft", u"6.3.9600.1");
    rt::ComPtr<IPnpFindAllOperation> op;

    sensors_host::pnpSetCompletion(sensors_host::PnpCompletion::Held);
    ASSERT_EQ(find({kVersion}, nullptr, &op), S_OK);
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Started);
    EXPECT_EQ(sensors_host::pnpHeldCount(), 1);
    EXPECT_EQ(sensors_host::pnpReleaseHeld(), 1);
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Completed);
    EXPECT_EQ(describe(op.get(), {kVersion}), (std::vector<std::string>{"6.3.9600.1;"}));

    sensors_host::pnpSetCompletion(sensors_host::PnpCompletion::Failed);
    ASSERT_EQ(find({kVersion}, nullptr, &op), S_OK);
    EXPECT_EQ(statusOf(op.get()), AsyncStatus::Error);

    sensors_host::pnpSetCompletion(sensors_host::PnpCompletion::Refused);
    EXPECT_EQ(find({kVersion}, nullptr, &op), E_FAIL);
    EXPECT_FALSE(op);

    // A reset cancels what is still held, and its handler hears of it.
    sensors_host::pnpSetCompletion(sensors_host::PnpCompletion::Held);
    ASSERT_EQ(find({kVersion}, nullptr, &op), S_OK);
    std::atomic<AsyncStatus> heard{AsyncStatus::Started};
    auto handler = rt::makeDelegate<PnpFindAllCompletedHandler>(
        [&heard](IPnpFindAllOperation *, AsyncStatus s) { heard.store(s); });
    ASSERT_EQ(op->put_Completed(handler.get()), S_OK);
    sensors_host::reset();
    // The handler runs on the pool once the operation has ended.
    for (int i = 0; i < 5000 && heard.load() == AsyncStatus::Started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(heard.load(), AsyncStatus::Canceled);
    EXPECT_EQ(sensors_host::pnpHeldCount(), 0);
    EXPECT_TRUE(sensors_host::pnpQueries().empty());
}

} // namespace
