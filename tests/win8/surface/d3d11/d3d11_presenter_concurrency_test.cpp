#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/d3d11/host.h"
#include "tests/support/core_test_environment.h"
#include "win8/surface/d3d11/d3d11_presenter.h"

namespace {

namespace fs = std::filesystem;

class SmallSurface final : public qor::SurfaceFrameSource {
public:
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(8 * 8 * 4, 0x55);
    qor::SurfaceFrame frame() override {
        return {.pixels = pixels.data(),
                .pitch = 32,
                .width = 8,
                .height = 8,
                .pixelType = 1093,
                .rotation = 0,
                .dirtyX0 = -1,
                .dirtyY0 = -1,
                .dirtyX1 = -1,
                .dirtyY1 = -1,
                .appPixelType = 1093,
                .windowWidth = 8,
                .windowHeight = 8};
    }
    void setDevicePixelType(std::int32_t) override {}
    void blitToDevice() override {}
};

// Suspend trims on its own thread while the application presents: the presenter lock keeps the two off the
// immediate context at the same time, and every present still draws a whole frame.
TEST(D3DPresenterConcurrency, TrimAndPresentNeverShareTheContext) {
    CoreTestEnvironment env;
    d3d11host::reset();
    d3d11host::setFrameLogCapacity(1);
    fs::path dir = fs::temp_directory_path() / ("qor_presenter_cc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (bool vertex : {true, false})
        std::ofstream(dir / (vertex ? "qorSurface_vertexshader.cso" : "qorSurface_pixelshader.cso"), std::ios::binary)
            << d3d11host::standardShaderBlob(vertex);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    SmallSurface surface;
    d3d11host::ManualUIQueue ui;
    auto panel = d3d11host::createPanel(ui.thread());
    ASSERT_TRUE(d3dPresenterCreate(panel.get(), surface));

    std::atomic<bool> done{false};
    std::thread trimmer([&] {
        while (!done.load())
            surfaceRendererTrim();
    });
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(d3dPresenterPresent());
    done = true;
    trimmer.join();

    EXPECT_TRUE(d3d11host::misuses().empty()) << d3d11host::misuses().front();
    EXPECT_EQ(d3d11host::callCount(d3d11host::Call::Present), 300u);
    auto last = d3d11host::frames().back();
    EXPECT_EQ(last.bgra, surface.pixels);

    d3dPresenterDestroy();
    fs::current_path(old);
    fs::remove_all(dir);
    d3d11host::reset();
}

} // namespace
