// A front-end size change from another thread while the application swaps on Mesa: the swap that meets it returns
// EGL_TRUE without a library swap, the application gets surface callback 1, and the next swap shows a frame of the
// new size.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/renderer_classes.h"
#include "core/events/event_callback_entries.h"
#include "gl_fixture.h"

using gl_test::GLTest;

namespace {

// The fields are atomic because two threads are at work in this test, and the test body polls
// calls while a size change may be arriving.
struct Changes {
    std::atomic<int> calls{0};
    std::atomic<int32_t> width{0}, height{0};
};

int32_t onChange(void *systemData, void *userData) {
    auto *c = static_cast<Changes *>(userData);
    const auto *info = static_cast<const qorSurfaceChangeInfo *>(systemData);
    c->width = info->width;
    c->height = info->height;
    // The count goes up after both sizes are stored, so whoever sees calls at 1 also finds the new
    // width and height.
    c->calls.fetch_add(1);
    return 0;
}

} // namespace

TEST_F(GLTest, ASizeChangeFromTheFrontEndMeetsTheSwapOfTheApplication) {
    putShims();
    ASSERT_NE(hold("libEGL.dll"), nullptr);
    ASSERT_TRUE(startGL());
    Mesa m;
    ASSERT_TRUE(mesaWindow(m));
    Changes changes;
    ASSERT_EQ(qorSurfaceRegister(1, onChange, &changes), 0);
    auto native = rt::ComPtr<qor_native::RendererNativeInterface>::attach(new qor_native::RendererNativeInterface());

    std::atomic<bool> swapping{false};
    std::thread frontEnd([&] {
        // Waiting for the first finished swap makes sure that at least one swap ran before the
        // change was announced.
        while (!swapping.load())
            std::this_thread::yield();
        // The sizes are stored before SurfaceChanged announces them, so whoever acts on the
        // announcement finds 400 x 240 in place.
        renderer->surfaceW = 400;
        renderer->surfaceH = 240;
        renderer->windowW = 400;
        renderer->windowH = 240;
        native->SurfaceChanged();
    });

    // seenAtSkip starts at -1 so that a run without a skip cannot pass for a skip with 0 library
    // swaps.
    int skipped = 0, seenAtSkip = -1;
    // The bound turns a change that never arrives into a failed check on calls after the join,
    // instead of an endless loop.
    for (int i = 0; i < 100000 && changes.calls.load() == 0; ++i) {
        glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
        glClear(gl_test::kGlColorBufferBit);
        // The log is emptied before each swap, so the count taken below covers this one swap
        // alone.
        shimLogClear();
        ASSERT_EQ(qorEGLSwapBuffers(m.display, m.surface), 1u);
        swapping.store(true);
        // The loop was entered with calls at 0, so a nonzero count here belongs to this pass. The
        // loop condition then ends the loop, which keeps skipped at 1 at most.
        if (changes.calls.load() != 0) {
            ++skipped;
            seenAtSkip = count(shimLog(), "eglSwapBuffers");
        }
    }
    frontEnd.join();
    ASSERT_EQ(changes.calls.load(), 1);
    EXPECT_EQ(skipped, 1);
    EXPECT_EQ(seenAtSkip, 0) << "the swap that applied the change did not reach the library";
    EXPECT_EQ(changes.width.load(), 400);
    EXPECT_EQ(changes.height.load(), 240);

    const auto before = d3d11host::frames();
    const uint64_t lastSequence = before.empty() ? 0 : before.back().sequence;
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(gl_test::kGlColorBufferBit);
    ASSERT_EQ(qorEGLSwapBuffers(m.display, m.surface), 1u);
    const auto frames = d3d11host::frames();
    ASSERT_FALSE(frames.empty());
    const d3d11host::Frame &last = frames.back();
    // One more than the last sequence before the swap means that this swap presented exactly one
    // frame.
    ASSERT_EQ(last.sequence, lastSequence + 1);
    ASSERT_EQ(last.width, 400u);
    ASSERT_EQ(last.height, 240u);
    int notGreen = 0;
    // Pixels are four bytes in the order blue, green, red, alpha, so full green is 0, 255, 0.
    // Alpha is not compared.
    for (size_t i = 0; i < last.bgra.size(); i += 4)
        notGreen += last.bgra[i] != 0 || last.bgra[i + 1] != 255 || last.bgra[i + 2] != 0;
    EXPECT_EQ(notGreen, 0);
    qorSurfaceUnregister(1, onChange);
}
