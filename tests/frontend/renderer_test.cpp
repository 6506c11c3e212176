/*
 * Checks the panel the front end shows to the runtime: its size and rotation, and the native
 * interface told about changes. Getters answer from a snapshot, so a resize between BeginUpdate
 * and EndUpdate shows up only after EndUpdate. An accepted resize or rotation calls SurfaceChanged
 * on the attached interface, which reads the new size back inside an update of its own. Refused
 * values report nothing, and suspend and resume need an attached interface to reach.
 */
#include "frontend/renderer.h"

#include <gtest/gtest.h>

#include <atomic>

using frontend::Renderer;

namespace {

// Counts what the renderer reports. Its pointer to the renderer does not own it and must be set
// before the first change, since SurfaceChanged uses it unchecked.
class CountingNative final : public rt::RuntimeClass<CountingNative, __IRendererNativeInterfacePublicNonVirtuals> {
public:
    static std::u16string_view runtimeClassName() { return u"tests.CountingNative"; }
    std::atomic<int> changes{0}, suspends{0}, resumes{0};
    Renderer *renderer = nullptr;
    // The width read during the latest report, which shows that the new size is in place by the
    // time the report arrives.
    int32_t widthSeen = 0;
    HRESULT SurfaceChanged() override {
        ++changes;
        // The reads that follow a report answer the new values.
        renderer->BeginUpdate();
        renderer->GetSurfaceWidth(&widthSeen);
        renderer->EndUpdate();
        return S_OK;
    }
    HRESULT Suspend() override {
        ++suspends;
        return S_OK;
    }
    HRESULT Resume() override {
        ++resumes;
        return S_OK;
    }
};

// Takes the getter as a member pointer, so one helper serves them all. The -1 is no value a test
// expects, so a getter that wrote nothing would be noticed.
int32_t get(Renderer &r, HRESULT (Renderer::*m)(int32_t *)) {
    int32_t v = -1;
    EXPECT_EQ((r.*m)(&v), S_OK);
    return v;
}

} // namespace

TEST(FrontEndRenderer, DefaultPanelAndSnapshotBetweenUpdates) {
    auto r = rt::ComPtr<Renderer>::attach(new Renderer());
    EXPECT_EQ(get(*r, &Renderer::GetSurfaceWidth), 800);
    EXPECT_EQ(get(*r, &Renderer::GetSurfaceHeight), 480);
    EXPECT_EQ(get(*r, &Renderer::GetWindowWidth), 800);
    EXPECT_EQ(get(*r, &Renderer::GetRotation), 0);
    r->BeginUpdate();
    EXPECT_EQ(r->resize(1024, 768), S_OK);
    EXPECT_EQ(get(*r, &Renderer::GetSurfaceWidth), 800); // unchanged until EndUpdate
    r->EndUpdate();
    EXPECT_EQ(get(*r, &Renderer::GetSurfaceWidth), 1024);
    EXPECT_EQ(get(*r, &Renderer::GetWindowHeight), 768);
}

TEST(FrontEndRenderer, ChangesAndPausesReachTheNativeInterface) {
    auto r = rt::ComPtr<Renderer>::attach(new Renderer(480, 800, 90));
    // The renderer starts at 480x800 with rotation 90, all unlike the defaults.
    EXPECT_EQ(r->suspend(), E_ILLEGAL_METHOD_CALL); // nothing attached
    auto native = rt::ComPtr<CountingNative>::attach(new CountingNative());
    native->renderer = r.get();
    r->attach(native);
    EXPECT_EQ(get(*r, &Renderer::GetRotation), 90);
    // A row with deg of 0 or more rotates and the others resize. The reports then run 1, 1, 2, 2:
    // the refused width 0 and the refused 45 degrees add none. Attaching adds none either, or the
    // first row would see 2.
    struct Case {
        int32_t w, h, deg;
        HRESULT expected;
    } cases[] = {{600, 1024, -1, S_OK}, {0, 10, -1, E_INVALIDARG}, {-1, -1, 270, S_OK}, {-1, -1, 45, E_INVALIDARG}};
    int reports = 0;
    for (const Case &c : cases) {
        const HRESULT hr = c.deg >= 0 ? r->rotate(c.deg) : r->resize(c.w, c.h);
        EXPECT_EQ(hr, c.expected);
        if (hr == S_OK)
            ++reports;
        EXPECT_EQ(native->changes.load(), reports);
    }
    // The rotation to 270 reported once more after the resize and still read 600, so rotating does
    // not swap the sides.
    EXPECT_EQ(native->widthSeen, 600);
    EXPECT_EQ(get(*r, &Renderer::GetRotation), 270);
    EXPECT_EQ(r->suspend(), S_OK);
    EXPECT_EQ(r->resume(), S_OK);
    EXPECT_EQ(native->suspends.load(), 1);
    EXPECT_EQ(native->resumes.load(), 1);
    EXPECT_EQ(r->SetOrientationLock(5), E_INVALIDARG);
    EXPECT_EQ(r->SetOrientationLock(3), S_OK);
    EXPECT_EQ(r->orientationLock(), 3);
    // Detaches before the two objects go, as native points back to the renderer without owning it.
    r->attach(nullptr);
}
