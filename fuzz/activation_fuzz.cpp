// Activation with arbitrary class names and interface lookups: names near the real ones (edited by the input),
// raw UTF-16 from the input, and identifiers both known and random. Nothing may crash or leak.
#include <cstdint>
#include <cstring>
#include <string>

#include "bridge/class_table.h"
#include "platform/rt/com_ptr.h"
#include "qor_native/runtime_classes.h"

extern "C" HRESULT DllGetActivationFactory(HSTRING, IActivationFactory **);

namespace {

const IID kKnown[] = {IUnknown::kIid,
                      IInspectable::kIid,
                      IActivationFactory::kIid,
                      IWeakReferenceSource::kIid,
                      IClosable::kIid,
                      INativeQORAPI::kIid,
                      __IqorDeviceShimStatics::kIid,
                      __IqorUIThreadRunnableFactory::kIid,
                      __IqorLoaderPublicNonVirtuals::kIid};

// Looks up at most four identifiers, at offsets 0, 17, 34 and 51; an odd byte there picks a known
// one through the byte after it.
void probe(IInspectable *object, const std::uint8_t *data, std::size_t size) {
    for (std::size_t i = 0; i + 1 < size && i < 64; i += 17) {
        IID iid;
        if (data[i] & 1) {
            iid = kKnown[data[i + 1] % std::size(kKnown)];
        } else {
            // Fewer than 16 bytes may remain, so the unfilled tail must be zero rather than
            // indeterminate.
            std::memset(&iid, 0, sizeof iid);
            std::memcpy(&iid, data + i, std::min<std::size_t>(sizeof iid, size - i));
        }
        rt::ComPtr<IUnknown> out;
        // A successful QueryInterface must hand back a pointer; the trap makes a breach show up as
        // a crash.
        if (SUCCEEDED(object->QueryInterface(iid, out.putVoid())) && !out)
            __builtin_trap();
    }
    std::uint32_t count = 0;
    IID *iids = nullptr;
    // The caller owns the returned array and has to free it with CoTaskMemFree.
    if (SUCCEEDED(object->GetIids(&count, &iids)))
        CoTaskMemFree(iids);
    rt::HString name;
    object->GetRuntimeClassName(name.put());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    std::u16string name;
    auto table = bridge::classTable();
    // First bytes 0 to 191 start from a real name, the rest build one from raw input.
    if (data[0] < 192) {
        name = table[data[0] % table.size()].name;
        // Edits: replace, insert or drop one unit per pair of input bytes.
        for (std::size_t i = 1; i + 1 < size && i < 9; i += 2) {
            // The position may equal the length, which is valid only for the insert. The same byte
            // picks the operation: with ten units, 7 gives position 7 and, as 7 % 3 is 1, an
            // insert.
            std::size_t at = name.empty() ? 0 : data[i] % (name.size() + 1);
            // Bytes from 0x80 up become lone high surrogates, such as 0x85 to 0xD885, so names can
            // be ill-formed UTF-16.
            char16_t unit = static_cast<char16_t>(data[i + 1] | ((data[i + 1] & 0x80) ? 0xD800 : 0));
            switch (data[i] % 3) {
            case 0:
                if (at < name.size())
                    name[at] = unit;
                break;
            case 1:
                name.insert(name.begin() + at, unit);
                break;
            default:
                if (at < name.size())
                    name.erase(at, 1);
                break;
            }
        }
    } else {
        // Units are read low byte first, and an odd last byte is dropped.
        for (std::size_t i = 1; i + 1 < size; i += 2)
            name += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    rt::HString hname(name);
    rt::ComPtr<IActivationFactory> factory;
    HRESULT hr = DllGetActivationFactory(hname.get(), factory.put());
    // Edits can leave or restore a real name, so the class table decides the expected result:
    // activation must succeed exactly when it finds the name.
    bool known = bridge::findClass(name) != nullptr;
    if (SUCCEEDED(hr) != known || (SUCCEEDED(hr) && !factory))
        __builtin_trap();
    if (!factory)
        return 0;
    probe(factory.get(), data, size);
    rt::ComPtr<IInspectable> instance;
    // A factory may refuse to create an instance, so failure here is not trapped.
    if (SUCCEEDED(factory->ActivateInstance(instance.put())))
        probe(instance.get(), data, size);
    return 0;
}
