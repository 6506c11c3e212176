// The service-call wrapper's cost: qorCameraGetInt (the slot's lookup and reference, the call, the release)
// beside a bare GetProperty on the same front-end object; qorClipboardGetText (the same, and the text's
// conversion into the application's buffer) beside a bare GetText on the same clipboard;
// qorWindowsStoreBillingQueryAppLicenseFlag beside a bare GetLicenseFlag2 on the same Store; and a 1280x720 NV12
// frame through the camera's conversion beside a plain per-pixel loop of the same arithmetic.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/shims/shim_front_end.h"
#include "ext/camera/camera_extension.h"
#include "ext/camera/camera_pixels.h"
#include "ext/clipboard/clipboard_extension.h"
#include "ext/store/store_billing.h"
#include "platform/rt/runtime_class.h"

namespace {

// The least a camera can be: every property answers its own number.
class BenchCamera final : public rt::RuntimeClass<BenchCamera, IFrontEndCamera> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.Camera"; }
    HRESULT ReservedSlot1() override { return E_NOTIMPL; }
    HRESULT GetProperty(std::int32_t property, std::int32_t *value) override {
        *value = property;
        return S_OK;
    }
    HRESULT SetProperty(std::int32_t, std::int32_t, bool *accepted) override {
        *accepted = true;
        return S_OK;
    }
    // The call succeeds but reports that nothing started: the HRESULT and the out-parameter are
    // separate answers.
    HRESULT Start(std::int32_t, std::int32_t, std::int32_t, bool *started) override {
        *started = false;
        return S_OK;
    }
    HRESULT Stop(bool *stopped) override {
        *stopped = false;
        return S_OK;
    }
    HRESULT ReservedSlot6() override { return E_NOTIMPL; }
    HRESULT ReservedSlot7() override { return E_NOTIMPL; }
    HRESULT Prepare() override { return S_OK; }
    HRESULT IsPixelTypeSupported(std::int32_t, bool *supported) override {
        *supported = false;
        return S_OK;
    }
};

void BM_CameraGetIntThroughTheExtension(benchmark::State &state) {
    auto camera = rt::ComPtr<BenchCamera>::attach(new BenchCamera());
    frontEndSlot<IFrontEndCamera>().registerObject(camera.get());
    int32_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum += qorCameraGetInt(5));
    // The slot is emptied while camera still holds the object, so the registration does not
    // outlast this benchmark.
    frontEndSlot<IFrontEndCamera>().unregister();
}

void BM_CameraGetPropertyBare(benchmark::State &state) {
    auto camera = rt::ComPtr<BenchCamera>::attach(new BenchCamera());
    IFrontEndCamera *object = camera.get();
    // Hides from the optimiser which object this is. The final class is visible here, so without
    // this the virtual call could be resolved and inlined, and the loop would measure almost
    // nothing.
    benchmark::DoNotOptimize(object);
    int32_t sum = 0;
    for (auto _ : state) {
        int32_t value = 0;
        object->GetProperty(5, &value);
        benchmark::DoNotOptimize(sum += value);
    }
}

// A clipboard that always holds the same 26 letters.
class BenchClipboard final : public rt::RuntimeClass<BenchClipboard, IFrontEndClipboard> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.Clipboard"; }
    HRESULT SetText(HSTRING, bool *accepted) override {
        *accepted = true;
        return S_OK;
    }
    // The caller gets a string handle of its own and has to release it; text_ keeps the original.
    HRESULT GetText(HSTRING *text) override { return WindowsDuplicateString(text_.get(), text); }

private:
    // Built once with the object, so creating the string stays out of the timed loops.
    const rt::HString text_{u"abcdefghijklmnopqrstuvwxyz"};
};

void BM_ClipboardGetTextThroughTheExtension(benchmark::State &state) {
    auto board = rt::ComPtr<BenchClipboard>::attach(new BenchClipboard());
    frontEndSlot<IFrontEndClipboard>().registerObject(board.get());
    // The 26 letters and a terminator need 27 bytes as single-byte text, so 64 leaves room for the
    // whole string.
    char buffer[64];
    int32_t sum = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sum += qorClipboardGetText(buffer, sizeof buffer));
        benchmark::ClobberMemory();
    }
    frontEndSlot<IFrontEndClipboard>().unregister();
}

void BM_ClipboardGetTextBare(benchmark::State &state) {
    auto board = rt::ComPtr<BenchClipboard>::attach(new BenchClipboard());
    IFrontEndClipboard *object = board.get();
    benchmark::DoNotOptimize(object);
    for (auto _ : state) {
        // Declared inside the loop so that each pass starts with an empty handle and releases the
        // string at its end; that release is part of the measured cost.
        rt::HString text;
        object->GetText(text.put());
        benchmark::DoNotOptimize(text.get());
    }
}

// A Store whose second licence flag is set; nothing else answers.
class BenchStore final : public rt::RuntimeClass<BenchStore, IFrontEndStore> {
public:
    static std::u16string_view runtimeClassName() { return u"bench.Store"; }
    HRESULT SetSimulateModeConfig(HSTRING) override { return S_OK; }
    // The comma operator stores the out-parameter first and then yields S_OK as the returned
    // value; the other one-line methods here work the same way.
    HRESULT RequestFirstAction(bool *done) override { return *done = false, S_OK; }
    // A null HSTRING is the valid form of the empty string, so this is a successful answer and not
    // a missing one.
    HRESULT GetLicenseText(HSTRING *text) override { return *text = nullptr, S_OK; }
    HRESULT GetLicenseFlag1(bool *flag) override { return *flag = false, S_OK; }
    HRESULT GetLicenseFlag2(bool *flag) override { return *flag = true, S_OK; }
    HRESULT GetAppGuid(GUID *guid) override { return *guid = GUID{}, S_OK; }
    HRESULT GetAppLink(IUriRuntimeClass **link) override { return *link = nullptr, S_OK; }
    HRESULT Reserved8() override { return E_NOTIMPL; }
    HRESULT FillProductLicenses(std::int32_t, std::int32_t *ignored) override { return *ignored = 0, S_OK; }
    HRESULT SelectProductLicense(HSTRING, bool *found) override { return *found = false, S_OK; }
    HRESULT GetProductLicenseFlag1(bool *flag) override { return *flag = false, S_OK; }
    HRESULT GetProductLicenseFlag2(bool *flag) override { return *flag = false, S_OK; }
    HRESULT Reserved13() override { return E_NOTIMPL; }
    HRESULT LoadListingInformation(bool *accepted) override { return *accepted = false, S_OK; }
    HRESULT RequestProductPurchase(HSTRING, bool *accepted) override { return *accepted = false, S_OK; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT RequestSecondAction(bool *done) override { return *done = false, S_OK; }
};

void BM_StoreQueryAppLicenseFlagThroughTheExtension(benchmark::State &state) {
    auto store = rt::ComPtr<BenchStore>::attach(new BenchStore());
    frontEndSlot<IFrontEndStore>().registerObject(store.get());
    uint8_t flag = 0;
    int32_t sum = 0;
    for (auto _ : state) {
        // The summed return value and the flag are separate results, so each is kept alive by its
        // own DoNotOptimize.
        benchmark::DoNotOptimize(sum += qorWindowsStoreBillingQueryAppLicenseFlag(&flag));
        benchmark::DoNotOptimize(flag);
    }
    frontEndSlot<IFrontEndStore>().unregister();
}

void BM_StoreGetLicenseFlag2Bare(benchmark::State &state) {
    auto store = rt::ComPtr<BenchStore>::attach(new BenchStore());
    IFrontEndStore *object = store.get();
    benchmark::DoNotOptimize(object);
    for (auto _ : state) {
        // Starts false on each pass, so the true seen afterwards has to come from the call.
        bool flag = false;
        object->GetLicenseFlag2(&flag);
        benchmark::DoNotOptimize(flag);
    }
}

constexpr int32_t kW = 1280;
constexpr int32_t kH = 720;

std::vector<uint8_t> randomNv12() {
    // NV12 is a full-size luma plane followed by interleaved chroma at half the width and height:
    // 921600 + 460800 = 1382400 bytes.
    std::vector<uint8_t> frame(size_t(kW) * kH * 3 / 2);
    // Both frame benchmarks convert identical bytes because the seed is fixed. Random values also
    // fall outside the nominal video range, so the clamping is exercised at both ends.
    std::mt19937 rng(1);
    for (auto &b : frame)
        b = uint8_t(rng());
    return frame;
}

void BM_CameraConvertNv12(benchmark::State &state) {
    const std::vector<uint8_t> frame = randomNv12();
    // Two bytes for each output pixel, the same size as the 16-bit buffer in the plain loop.
    std::vector<uint8_t> out(size_t(kW) * kH * 2);
    for (auto _ : state) {
        camera::cameraConvertFrame(QOR_CAMERA_PIXEL_NV12, frame.data(), int64_t(frame.size()), kW, kH, 0, out.data());
        benchmark::ClobberMemory();
    }
    // Items are pixels, so this rate and the plain loop's can be read side by side.
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

// The same arithmetic written straight: one pixel at a time into RGB565.
void BM_PlainNv12Loop(benchmark::State &state) {
    const std::vector<uint8_t> frame = randomNv12();
    std::vector<uint16_t> out(size_t(kW) * kH);
    // The sums carry ten fractional bits. Negative ones become 0 before the shift, and large ones
    // stop at 255: luma 255 with neutral chroma gives 239 * 1192 = 284888, which shifts to 278 and
    // is cut to 255.
    auto clamp = [](int v) { return v < 0 ? 0 : std::min(v >> 10, 255); };
    for (auto _ : state) {
        const uint8_t *chroma = frame.data() + size_t(kW) * kH;
        for (int32_t y = 0; y < kH; ++y) {
            const uint8_t *luma = frame.data() + size_t(y) * kW;
            // Two luma rows share one chroma row, so rows 6 and 7 both use chroma row 3. A chroma
            // row is still kW bytes long, because it holds 640 pairs of two bytes.
            const uint8_t *pairs = chroma + size_t(y / 2) * kW;
            uint16_t *row = out.data() + size_t(y) * kW;
            for (int32_t x = 0; x < kW; ++x) {
                // Luma black is 16; anything below it counts as black instead of going negative.
                const int c = std::max(luma[x] - 16, 0) * 1192;
                // Clearing the low bit makes neighbours share a pair: pixels 6 and 7 both read
                // bytes 6 and 7. Subtracting 128 centres the values on zero, from -128 to 127.
                const int u = pairs[x & ~1] - 128, v = pairs[(x & ~1) + 1] - 128;
                // For luma 81, u byte 90 and v byte 240, c is 77480, u is -38 and v is 112. Red is
                // 260488 >> 10 = 254, while green (-616) and blue (-1028) clamp to 0.
                const int r = clamp(c + 1634 * v), g = clamp(c - 400 * u - 833 * v), b = clamp(c + 2066 * u);
                // Drops the low 3, 2 and 3 bits to fit 5-6-5, so (254, 0, 0) becomes 31 << 11 =
                // 0xF800.
                row[x] = uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kW * kH);
}

} // namespace

BENCHMARK(BM_CameraGetIntThroughTheExtension);
BENCHMARK(BM_CameraGetPropertyBare);
BENCHMARK(BM_ClipboardGetTextThroughTheExtension);
BENCHMARK(BM_ClipboardGetTextBare);
BENCHMARK(BM_StoreQueryAppLicenseFlagThroughTheExtension);
BENCHMARK(BM_StoreGetLicenseFlag2Bare);
// One iteration is a whole frame, hence milliseconds; the single-call benchmarks above keep the
// default nanoseconds.
BENCHMARK(BM_CameraConvertNv12)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainNv12Loop)->Unit(benchmark::kMillisecond);
