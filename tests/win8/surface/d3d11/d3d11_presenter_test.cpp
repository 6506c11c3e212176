#include "win8/surface/d3d11/d3d11_presenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/api/api_errors.h"
#include "platform/d3d11/host.h"
#include "tests/support/core_test_environment.h"

namespace {

using d3d11host::Call;
namespace fs = std::filesystem;

// The device buffer and window as the surface device would keep them; the blit writes a pattern picked by the
// test, packed in the device buffer's current type.
class FakeSurface final : public qor::SurfaceFrameSource {
public:
    std::int32_t width = 4, height = 2, pixelType = 1093, pitch = 16;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(32);
    std::int32_t app = 1093, winW = 4, winH = 2, rot = 0;
    int blits = 0;
    // Colour of device pixel (x, y) as 8-bit red, green, blue.
    std::function<std::array<int, 3>(int, int)> colour = [](int x, int y) {
        return std::array<int, 3>{(x * 53 + y * 17) & 255, (x * 29 + y * 101 + 7) & 255, (x * 71 + y * 13 + 90) & 255};
    };

    void resize(std::int32_t w, std::int32_t h) {
        width = w, height = h, pitch = w * bpp(pixelType);
        pixels.assign(static_cast<std::size_t>(pitch) * h, 0);
    }
    static int bpp(std::int32_t type) { return (type >> 4) & 7; }

    qor::SurfaceFrame frame() override {
        return {.pixels = pixels.data(),
                .pitch = pitch,
                .width = width,
                .height = height,
                .pixelType = pixelType,
                .rotation = rot,
                .dirtyX0 = -1,
                .dirtyY0 = -1,
                .dirtyX1 = -1,
                .dirtyY1 = -1,
                .appPixelType = app,
                .windowWidth = winW,
                .windowHeight = winH};
    }
    void setDevicePixelType(std::int32_t type) override {
        pixelType = type;
        resize(width, height);
    }
    void blitToDevice() override {
        ++blits;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pack(pixels.data() + y * pitch + x * bpp(pixelType), colour(x, y));
    }

    // The surface device's packing of 8-bit channels into its pixel types (top bits of each channel kept).
    void pack(std::uint8_t *p, std::array<int, 3> c) const {
        int r = c[0], g = c[1], b = c[2];
        std::uint32_t v = 0;
        switch (pixelType) {
        case 1057:
            v = (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4);
            break;
        case 1058:
            v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
            break;
        case 1093:
            v = 0xFFu << 24 | r << 16 | g << 8 | b;
            break;
        case 2117:
            v = 0xFFu << 24 | b << 16 | g << 8 | r;
            break;
        default:
            ADD_FAILURE() << "no packing for " << pixelType;
        }
        std::memcpy(p, &v, bpp(pixelType));
    }
    // What a correct display shows for the colour in the device buffer's type: each kept channel widened back.
    std::array<int, 3> shown(std::array<int, 3> c) const {
        auto widen = [](int v, int bits) {
            int q = v >> (8 - bits), max = (1 << bits) - 1;
            return static_cast<int>(std::floor(q * 255.0 / max + 0.5));
        };
        switch (pixelType) {
        case 1057:
            return {widen(c[0], 4), widen(c[1], 4), widen(c[2], 4)};
        case 1058:
            return {widen(c[0], 5), widen(c[1], 6), widen(c[2], 5)};
        default:
            return c;
        }
    }
};

class D3DPresenter : public ::testing::Test {
protected:
    void SetUp() override {
        d3d11host::reset();
        dir = fs::temp_directory_path() / ("qor_presenter_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        writeShaders(true);
        old = fs::current_path();
        fs::current_path(dir);
        panel = d3d11host::createPanel(ui.thread());
    }
    void TearDown() override {
        d3dPresenterDestroy();
        fs::current_path(old);
        fs::remove_all(dir);
        d3d11host::reset();
    }
    void writeShaders(bool present) {
        for (bool vertex : {true, false}) {
            fs::path file = dir / (vertex ? "qorSurface_vertexshader.cso" : "qorSurface_pixelshader.cso");
            if (present)
                std::ofstream(file, std::ios::binary) << d3d11host::standardShaderBlob(vertex);
            else
                fs::remove(file);
        }
    }
    // One present, then the UI thread runs what was posted.
    void present() {
        ASSERT_TRUE(d3dPresenterPresent());
        ui.pump();
    }
    d3d11host::Frame lastFrame() {
        auto frames = d3d11host::frames();
        EXPECT_FALSE(frames.empty());
        return frames.empty() ? d3d11host::Frame{} : frames.back();
    }
    static std::array<int, 3> rgbAt(const d3d11host::Frame &f, int x, int y) {
        const std::uint8_t *p = f.bgra.data() + (static_cast<std::size_t>(y) * f.width + x) * 4;
        return {p[2], p[1], p[0]};
    }

    CoreTestEnvironment env;
    fs::path dir, old;
    d3d11host::ManualUIQueue ui;
    rt::ComPtr<IInspectable> panel;
    FakeSurface surface;
};

TEST(D3DPresenterTables, DXFeatureLevelSetting) {
    using L = D3D_FEATURE_LEVEL;
    const std::vector<L> seven = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                  D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,
                                  D3D_FEATURE_LEVEL_9_3};
    struct {
        bool set;
        std::int32_t value;
        std::vector<L> list;
    } cases[] = {
        {true, -1, {}},
        {true, 91, {D3D_FEATURE_LEVEL_9_1}},
        {true, 92, {D3D_FEATURE_LEVEL_9_2}},
        {true, 93, {D3D_FEATURE_LEVEL_9_3}},
        {true, 100, {D3D_FEATURE_LEVEL_10_0}},
        {true, 101, {D3D_FEATURE_LEVEL_10_1}},
        {true, 110, {D3D_FEATURE_LEVEL_11_0}},
        {true, 111, {D3D_FEATURE_LEVEL_11_1}},
        {true, 95, seven},
        {true, 0, seven},
        {false, -1, seven},
    };
    for (const auto &c : cases) {
        L levels[kD3DFeatureLevelListMax];
        int n = d3dFeatureLevelsOfSetting(c.set, c.value, levels);
        EXPECT_EQ(std::vector<L>(levels, levels + n), c.list) << c.set << " " << c.value;
    }
}

TEST(D3DPresenterTables, LevelLimits) {
    struct {
        D3D_FEATURE_LEVEL level;
        std::int32_t side;
        UINT anisotropy;
    } cases[] = {{D3D_FEATURE_LEVEL_9_1, 2048, 2},
                 {D3D_FEATURE_LEVEL_9_3, 2048, 2},
                 {D3D_FEATURE_LEVEL_10_0, 8192, 16},
                 {D3D_FEATURE_LEVEL_10_1, 8192, 16},
                 {D3D_FEATURE_LEVEL_11_0, 16384, 16},
                 {D3D_FEATURE_LEVEL_11_1, 16384, 16},
                 {static_cast<D3D_FEATURE_LEVEL>(0xC000), 0, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(d3dClampTextureSize(c.level), c.side);
        EXPECT_EQ(d3dMaxAnisotropy(c.level), c.anisotropy);
    }
}

TEST_F(D3DPresenter, CreationMakesDeviceAndPipelineButNoSwapChainUntilTheFirstPresent) {
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    EXPECT_FALSE(d3dPresenterCreate(panel.get(), surface));
    D3DSurfacePresenter *p = d3dPresenterGet();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->vertexShader && p->pixelShader && p->samplerState && p->constantBuffer);
    EXPECT_FALSE(p->swapChain);
    EXPECT_FALSE(p->texture);
    // Unset setting: the seven levels, 9_3 last.
    auto request = d3d11host::lastLevelRequest();
    EXPECT_TRUE(request.hadList);
    ASSERT_EQ(request.levels.size(), 7u);
    EXPECT_EQ(request.levels.back(), D3D_FEATURE_LEVEL_9_3);
    auto sampler = d3d11host::lastSamplerDesc();
    EXPECT_EQ(sampler.MaxAnisotropy, 16u);
    EXPECT_EQ(sampler.ComparisonFunc, D3D11_COMPARISON_NEVER);
    d3dPresenterDestroy();
    EXPECT_FALSE(d3dPresenterExists());
}

// Rotation by the matrix rows (cos, sin / -sin, cos) applied as v' = v * M turns the picture counter-clockwise
// on a y-up screen: at 90 degrees the buffer's right edge comes to the top.
TEST_F(D3DPresenter, RotationsTurnThePictureTheFixedWay) {
    const int W = 4, H = 2;
    struct {
        std::int32_t degrees;
        int winW, winH;
        std::function<std::pair<int, int>(int, int)> to; // device pixel (x, y) -> window pixel
    } cases[] = {
        {0, W, H,
         [](int x, int y) {
             return std::pair{x, y};
         }},
        {90, H, W,
         [](int x, int y) {
             return std::pair{y, W - 1 - x};
         }},
        {180, W, H,
         [](int x, int y) {
             return std::pair{W - 1 - x, H - 1 - y};
         }},
        {270, H, W,
         [](int x, int y) {
             return std::pair{H - 1 - y, x};
         }},
    };
    for (const auto &c : cases) {
        d3d11host::reset();
        ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
        surface.resize(W, H);
        surface.rot = c.degrees, surface.winW = c.winW, surface.winH = c.winH;
        present();
        auto f = lastFrame();
        ASSERT_EQ(f.width, static_cast<UINT>(c.winW));
        ASSERT_EQ(f.height, static_cast<UINT>(c.winH));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                auto [wx, wy] = c.to(x, y);
                EXPECT_EQ(rgbAt(f, wx, wy), surface.colour(x, y)) << c.degrees << ": " << x << "," << y;
            }
        EXPECT_TRUE(d3d11host::misuses().empty());
        d3dPresenterDestroy();
    }
}

TEST_F(D3DPresenter, AppPixelTypesAreAdoptedOnlyWhenTheFormatKeepsTheirChannels) {
    struct {
        std::int32_t app;
        bool formatSupported;
        std::int32_t deviceAfter;
        DXGI_FORMAT textureFormat;
    } cases[] = {
        {1058, true, 1058, DXGI_FORMAT_B5G6R5_UNORM},   {1058, false, 1093, DXGI_FORMAT_B8G8R8A8_UNORM},
        {1057, true, 1057, DXGI_FORMAT_B4G4R4A4_UNORM}, {2117, true, 2117, DXGI_FORMAT_R8G8B8A8_UNORM},
        {1062, true, 1093, DXGI_FORMAT_B8G8R8A8_UNORM}, {1095, true, 1093, DXGI_FORMAT_B8G8R8A8_UNORM},
        {1077, true, 1093, DXGI_FORMAT_B8G8R8A8_UNORM},
    };
    for (const auto &c : cases) {
        d3d11host::reset();
        d3d11host::setTextureFormatSupported(d3dFormatOfPixelType(c.app), c.formatSupported);
        surface.pixelType = 1093;
        surface.resize(4, 2);
        surface.app = c.app;
        ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
        present();
        EXPECT_EQ(surface.pixelType, c.deviceAfter) << c.app;
        EXPECT_EQ(d3d11host::lastTexture2DDesc().Format, c.textureFormat) << c.app;
        auto f = lastFrame();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(rgbAt(f, x, y), surface.shown(surface.colour(x, y))) << c.app << " at " << x << "," << y;
        d3dPresenterDestroy();
    }
}

TEST_F(D3DPresenter, ANewPresenterStartsFromTheDeviceBuffersType) {
    surface.pixelType = 1058;
    surface.resize(4, 2);
    surface.app = 1058;
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    present();
    EXPECT_EQ(d3d11host::lastTexture2DDesc().Format, DXGI_FORMAT_B5G6R5_UNORM);
    EXPECT_EQ(rgbAt(lastFrame(), 3, 1), surface.shown(surface.colour(3, 1)));
}

TEST_F(D3DPresenter, ALargeBufferOnA9LevelDeviceIsClampedAndCopiedRowByRow) {
    d3d11host::setMaxFeatureLevel(D3D_FEATURE_LEVEL_9_3);
    d3d11host::setMapPitchAlignment(256);
    surface.resize(3000, 2000);
    surface.winW = 2048, surface.winH = 2000;
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    present();
    auto desc = d3d11host::lastTexture2DDesc();
    EXPECT_EQ(desc.Width, 2048u);
    EXPECT_EQ(desc.Height, 2000u);
    auto f = lastFrame();
    for (auto [x, y] : {std::pair{0, 0}, {2047, 0}, {1000, 1000}, {2047, 1999}, {0, 1999}, {1234, 1717}})
        EXPECT_EQ(rgbAt(f, x, y), surface.colour(x, y)) << x << "," << y;
    EXPECT_TRUE(d3d11host::misuses().empty());
}

TEST_F(D3DPresenter, WindowChangesRemakeSwapChainAndTextureDeviceChangesOnlyTheTexture) {
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    struct Step {
        int devW, devH, winW, winH;
        std::uint64_t swapChains, textures;
    } steps[] = {
        {4, 2, 4, 2, 1, 1}, {4, 2, 4, 2, 1, 1}, {8, 4, 4, 2, 1, 2}, {8, 4, 8, 4, 2, 3}, {8, 4, 8, 4, 2, 3},
    };
    for (const auto &s : steps) {
        if (surface.width != s.devW)
            surface.resize(s.devW, s.devH);
        surface.winW = s.winW, surface.winH = s.winH;
        present();
        EXPECT_EQ(d3d11host::callCount(Call::CreateSwapChain), s.swapChains);
        EXPECT_EQ(d3d11host::callCount(Call::CreateTexture2D), s.textures);
    }
    EXPECT_EQ(d3d11host::frames().size(), 5u);
    EXPECT_EQ(d3d11host::lastMaximumFrameLatency(), 1u);
}

TEST_F(D3DPresenter, FramesReachThePanelOnlyAfterTheUIThreadAttached) {
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    ASSERT_TRUE(d3dPresenterPresent());
    EXPECT_EQ(lastFrame().panel, 0u);
    EXPECT_EQ(ui.pending(), 1u);
    ui.pump();
    EXPECT_EQ(d3d11host::panelSwapChain(panel.get()), d3d11host::swapChainId(d3dPresenterGet()->swapChain.get()));
    ASSERT_TRUE(d3dPresenterPresent());
    EXPECT_EQ(lastFrame().panel, d3d11host::panelId(panel.get()));
    EXPECT_TRUE(d3d11host::misuses().empty());
}

TEST_F(D3DPresenter, StaleAttachesDoNothing) {
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    ASSERT_TRUE(d3dPresenterPresent());
    surface.winW = 8, surface.winH = 4;
    ASSERT_TRUE(d3dPresenterPresent());
    EXPECT_EQ(ui.pending(), 2u);
    std::uint64_t second = d3d11host::swapChainId(d3dPresenterGet()->swapChain.get());
    ui.pump();
    EXPECT_EQ(d3d11host::panelSwapChain(panel.get()), second);

    // A presenter gone before its attach ran leaves the panel as it was.
    surface.winW = 4, surface.winH = 2;
    ASSERT_TRUE(d3dPresenterPresent());
    d3dPresenterDestroy();
    ui.pump();
    EXPECT_EQ(d3d11host::panelSwapChain(panel.get()), second);
}

TEST_F(D3DPresenter, TheRotationIsUploadedOnlyWhenItChanges) {
    surface.resize(4, 4);
    surface.winW = 4, surface.winH = 4;
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    for (auto [rot, uploads] : {std::pair{90, 1u}, {90, 1u}, {180, 2u}, {180, 2u}, {0, 3u}}) {
        surface.rot = rot;
        present();
        EXPECT_EQ(d3d11host::callCount(Call::UpdateSubresource), uploads) << rot;
    }
}

TEST_F(D3DPresenter, TrimUnbindsClearsAndFlushesAndTheNextFrameIsWhole) {
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    present();
    auto unbinds = d3d11host::unbindCount();
    auto flushes = d3d11host::callCount(Call::Flush);
    surfaceRendererTrim();
    EXPECT_EQ(d3d11host::unbindCount(), unbinds + 1);
    EXPECT_EQ(d3d11host::callCount(Call::ClearState), 1u);
    EXPECT_EQ(d3d11host::callCount(Call::Flush), flushes + 1);
    present();
    EXPECT_EQ(rgbAt(lastFrame(), 2, 1), surface.colour(2, 1));
    EXPECT_TRUE(d3d11host::misuses().empty());
}

TEST_F(D3DPresenter, WithoutShaderFilesNothingIsDrawnAndNothingBreaks) {
    writeShaders(false);
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
    present();
    present();
    EXPECT_TRUE(d3d11host::frames().empty());
    EXPECT_EQ(d3d11host::callCount(Call::DrawIndexed), 0u);
    EXPECT_EQ(d3d11host::callCount(Call::UpdateSubresource), 0u);
    EXPECT_EQ(d3d11host::callCount(Call::CreateBuffer), 0u);
    EXPECT_EQ(surface.blits, 2);
    EXPECT_TRUE(d3d11host::misuses().empty());
    surfaceRendererTrim();
}

TEST_F(D3DPresenter, FailuresInsideAPresent) {
    struct {
        Call call;
        HRESULT hr;
        bool presentOk; // d3dPresenterPresent's result
        std::size_t frames;
    } cases[] = {
        {Call::Map, E_OUTOFMEMORY, true, 1},                 // copy skipped, frame still shown
        {Call::Present, DXGI_ERROR_DEVICE_REMOVED, true, 0}, // ignored
        {Call::CreateSwapChain, E_OUTOFMEMORY, false, 0},    // error 6, retried next time
        {Call::CreateTexture2D, E_OUTOFMEMORY, false, 0},
    };
    for (const auto &c : cases) {
        d3d11host::reset();
        errorGetAndClear(2);
        ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
        d3d11host::failCall(c.call, c.hr);
        EXPECT_EQ(d3dPresenterPresent(), c.presentOk);
        EXPECT_EQ(d3d11host::frames().size(), c.frames);
        EXPECT_EQ(errorPeek(2).code, c.presentOk ? 0 : 6);
        // The presenter lock is free and the next present draws a whole frame.
        std::thread([] {
            ASSERT_TRUE(d3dPresenterGet()->lock.tryEnter());
            d3dPresenterGet()->lock.leave();
        }).join();
        ASSERT_TRUE(d3dPresenterPresent());
        EXPECT_EQ(rgbAt(lastFrame(), 1, 1), surface.colour(1, 1));
        EXPECT_TRUE(d3d11host::misuses().empty());
        d3dPresenterDestroy();
    }
}

TEST_F(D3DPresenter, EmptyDeviceBufferOrWindowPresentsNothing) {
    struct {
        int devW, winW;
    } cases[] = {{0, 4}, {4, 0}};
    for (const auto &c : cases) {
        d3d11host::reset();
        ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));
        surface.resize(c.devW, 2);
        surface.winW = c.winW;
        ASSERT_TRUE(d3dPresenterPresent());
        EXPECT_EQ(d3d11host::callCount(Call::CreateSwapChain), 0u);
        EXPECT_TRUE(d3d11host::frames().empty());
        std::thread([] {
            ASSERT_TRUE(d3dPresenterGet()->lock.tryEnter());
            d3dPresenterGet()->lock.leave();
        }).join();
        d3dPresenterDestroy();
    }
}

TEST_F(D3DPresenter, CreationFailuresBecomeError6) {
    for (Call call : {Call::CreateDevice, Call::CreateVertexShader, Call::CreateBuffer, Call::CreateSamplerState}) {
        d3d11host::reset();
        errorGetAndClear(2);
        d3d11host::failCall(call, E_OUTOFMEMORY);
        EXPECT_FALSE(d3dPresenterCreate(panel.get(), surface));
        EXPECT_FALSE(d3dPresenterExists());
        EXPECT_EQ(errorPeek(2).code, 6);
    }
}

} // namespace
