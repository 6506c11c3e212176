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

class SmallSurface final : public D3DPresenterSurface {
public:
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(8 * 8 * 4, 0x55);
    std::int32_t deviceWidth() override { return 8; }
    std::int32_t deviceHeight() override { return 8; }
    std::int32_t devicePitch() override { return 32; }
    std::int32_t devicePixelType() override { return 1093; }
    const std::uint8_t *devicePixels() override { return pixels.data(); }
    std::int32_t appPixelType() override { return 1093; }
    std::int32_t windowWidth() override { return 8; }
    std::int32_t windowHeight() override { return 8; }
    std::int32_t rotation() override { return 0; }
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
    d3dPresenterSetSurface(&surface);
    d3d11host::ManualUIQueue ui;
    auto panel = d3d11host::createPanel(ui.thread());
    ASSERT_TRUE(d3dPresenterCreate(panel.get()));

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
    d3dPresenterSetSurface(nullptr);
    fs::current_path(old);
    fs::remove_all(dir);
    d3d11host::reset();
}

} // namespace
