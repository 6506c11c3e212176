// The package's EGL library under threads: the front end's window-size hook on its own thread while the application
// makes and destroys window surfaces of the same panel.
#include <atomic>
#include <thread>

#include "support/egl_shim_fixture.h"

namespace {

using namespace egl_test;

TEST_F(EglShim, TheSizeHookRunsWhileSurfacesOfItsWindowComeAndGo) {
    void *c = config();
    hook(panel_.get(), 64, 48, 64, 48, 0);
    auto create = fn<qor_eglCreateWindowSurfaceFn>("eglCreateWindowSurface");
    auto destroy = fn<qor_eglDestroySurfaceFn>("eglDestroySurface");
    auto setSize = fn<qorGlesSetWindowSizeFn>(QOR_GLES_HOOK_SET_WINDOW_SIZE);
    void *window = panel_.get();
    std::atomic<bool> stop{false};
    std::atomic<int> hooks{0};
    std::thread frontEnd([&] {
        for (int i = 0; !stop.load(); ++i) {
            const int32_t w = 64 + (i % 3) * 16;
            setSize(window, w, 48, w, 48, 0);
            hooks.fetch_add(1);
        }
    });
    int made = 0;
    for (int round = 0; round < 200 || hooks.load() < 200; ++round) {
        void *surface = create(display_, c, window, nullptr);
        ASSERT_NE(surface, nullptr) << round;
        ++made;
        EXPECT_EQ(destroy(display_, surface), 1u) << round;
    }
    stop = true;
    frontEnd.join();
    EXPECT_GE(made, 200);
    // The window keeps the last size the hook gave: a new surface has it.
    setSize(window, 40, 30, 40, 30, 0);
    void *surface = create(display_, c, window, nullptr);
    ASSERT_NE(surface, nullptr);
    int32_t w = 0;
    fn<qor_eglQuerySurfaceFn>("eglQuerySurface")(display_, surface, kEglWidth, &w);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(destroy(display_, surface), 1u);
}

} // namespace
