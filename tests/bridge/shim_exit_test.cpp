// At process exit the runtime releases every object still registered with a shim, and empties the slot first:
// whatever runs later (here: the object's own destructor) finds the slot empty rather than a released object.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rt/com_ptr.h"
#include "platform/rt/runtime_class.h"
#include "qor_native/runtime_classes.h"
#include "support/native_runtime.h"

namespace {

class Keyboard final : public rt::RuntimeClass<Keyboard, IFrontEndKeyboard> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.Keyboard"; }
    HRESULT ShowInputPanel() override { return S_OK; }
    HRESULT HideInputPanel() override { return S_OK; }
    ~Keyboard() override {
        auto statics = testsupport::nativeRuntime().statics<__IqorKeyboardShimStatics>(u"qor_native.qorKeyboardShim");
        rt::ComPtr<IFrontEndKeyboard> still;
        statics->GetRegistered(still.put());
        std::fprintf(stderr, "keyboard released at exit, slot %s\n", still ? "still set" : "empty");
        std::fflush(stderr);
    }
};

// The front end never lets go of its instance; kept reachable so that leak checking does not object.
__IqorKeyboardShimPublicNonVirtuals *g_keptShim;

void registerAndExit() {
    auto shim =
        testsupport::nativeRuntime().activate<__IqorKeyboardShimPublicNonVirtuals>(u"qor_native.qorKeyboardShim");
    auto keyboard = rt::ComPtr<IFrontEndKeyboard>::attach(new Keyboard());
    bool ok = false;
    if (FAILED(shim->Register(keyboard.get(), &ok)) || !ok)
        std::_Exit(3);
    keyboard = nullptr;
    g_keptShim = shim.detach();
    std::exit(0);
}

TEST(ShimExit, ExitReleasesTheRegisteredObjectAndEmptiesTheSlot) {
    EXPECT_EXIT(registerAndExit(), ::testing::ExitedWithCode(0), "keyboard released at exit, slot empty");
}

} // namespace
