#include "core/debug/debug_print.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/debug/debug_device.h"
#include "support/events_fixture.h"
#include "win8/surface/surface_device.h"

namespace {

constexpr int32_t kW = 48, kH = 32;
constexpr uint8_t kGuard = 0xC3;
constexpr size_t kGuardBytes = 256;

class Panel final : public qor::SurfaceFrontEnd {
public:
    bool setMode(int32_t) override { return true; }
    bool isActive() override { return true; }
    bool isGLMode() override { return false; }
    void beginUpdate() override {}
    void endUpdate() override {}
    int32_t surfaceWidth() override { return kW; }
    int32_t surfaceHeight() override { return kH; }
    int32_t windowWidth() override { return kW; }
    int32_t windowHeight() override { return kH; }
    int32_t rotation() override { return 0; }
    bool setOrientationLockOnUIThread(int32_t) override { return true; }
    void present() override {}
    void wakeApplication() override {}
};

// The glyph rows of 'A' and the tab test's 'B', written out from the font table.
const uint8_t kA[7] = {0x08, 0x14, 0x3e, 0x22, 0x22, 0x22, 0x00};

class DebugPrint : public events_test::EventsFixture {
protected:
    Panel panel;
    qor::SurfaceFrontEnd *previous = nullptr;
    std::vector<uint8_t> mem;
    int32_t bytes = 0, pitch = 0;

    void TearDown() override {
        qorSurfaceSetup(0x422, 0, nullptr, 0);
        surfaceModuleStop();
        qor::surfaceSetFrontEnd(previous);
        debugState().fontScale = 1;
        EventsFixture::TearDown();
    }
    // A surface of the type in a buffer of our own, with guard bytes before and after.
    void surface(int32_t type, int32_t bpp, uint16_t scale = 1) {
        previous = qor::surfaceGetFrontEnd();
        qor::surfaceSetFrontEnd(&panel);
        ASSERT_EQ(surfaceModuleStart(), 0);
        bytes = bpp;
        pitch = kW * bpp;
        mem.assign(kGuardBytes * 2 + size_t(pitch) * kH, 0);
        std::memset(mem.data(), kGuard, kGuardBytes);
        std::memset(mem.data() + mem.size() - kGuardBytes, kGuard, kGuardBytes);
        ASSERT_EQ(qorSurfaceSetup(type, 0, mem.data() + kGuardBytes, 0), 0);
        debugState().fontScale = scale;
    }
    uint32_t px(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, mem.data() + kGuardBytes + size_t(y) * pitch + size_t(x) * bytes, size_t(bytes));
        return v;
    }
    bool guardsIntact() const {
        for (size_t k = 0; k < kGuardBytes; ++k)
            if (mem[k] != kGuard || mem[mem.size() - 1 - k] != kGuard)
                return false;
        return true;
    }
    // Every pixel of an 8 x 7 cell at (x0, y0) at scale s: the glyph's set bits have `on`, the rest `off`.
    void expectGlyph(const uint8_t *rows, int x0, int y0, int s, uint32_t on, uint32_t off) {
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 8; ++c)
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx)
                        ASSERT_EQ(px(x0 + c * s + dx, y0 + r * s + dy), ((rows[r] >> c) & 1) ? on : off)
                            << "row " << r << " col " << c;
    }
};

} // namespace

struct GlyphCase {
    int32_t type, bpp;
    uint16_t scale;
    uint32_t white;
};

class DebugPrintGlyph : public DebugPrint, public ::testing::WithParamInterface<GlyphCase> {};

TEST_P(DebugPrintGlyph, DrawsTheLetterAtItsScale) {
    const GlyphCase &c = GetParam();
    surface(c.type, c.bpp, c.scale);
    qorDebugPrintOnScreen(2, 3, "A", 0);
    expectGlyph(kA, 2, 3, c.scale, c.white, 0);
    EXPECT_EQ(px(1, 3), 0u);
    EXPECT_TRUE(guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Surfaces, DebugPrintGlyph,
                         ::testing::Values(GlyphCase{0x422, 2, 1, 0xFFFF}, GlyphCase{0x422, 2, 2, 0xFFFF},
                                           GlyphCase{0x445, 4, 1, 0xFFFFFFFF}, GlyphCase{0x445, 4, 2, 0xFFFFFFFF},
                                           GlyphCase{0x435, 3, 1, 0xFFFFFF}));

TEST_F(DebugPrint, EscapesChangeColourBackgroundInverseAndXor) {
    surface(0x445, 4);
    struct Case {
        const char *text;
        uint32_t on, off;
        uint32_t before;
    } cases[] = {
        {"`xff8000A", 0xFFFF8000u, 0x11111111u, 0x11111111u},         // colour
        {"`aA", 0xFFFFFFFFu, 0xFF000000u, 0x11111111u},               // opaque background, colour counted as set
        {"`sA", 0x11111111u ^ 0xFFFFFFFFu, 0x11111111u, 0x11111111u}, // xor with the unset colour
        {"`x0000ff`iA", 0, 0, 0x11111111u},                           // inverse: checked below
        {"`1A", 0xFFFFFFFFu, 0x11111111u, 0x11111111u},               // white
        {"`qA", 0xFFFFFFFFu, 0x11111111u, 0x11111111u},               // unknown escape: the backquote is drawn too
    };
    for (const Case &c : cases) {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                std::memcpy(mem.data() + kGuardBytes + size_t(y) * pitch + x * 4, &c.before, 4);
        qorDebugPrintOnScreen(0, 0, c.text, 0);
        if (std::string(c.text) == "`x0000ff`iA") {
            uint8_t inv[7];
            for (int r = 0; r < 7; ++r)
                inv[r] = uint8_t(~kA[r] & 0x3F);
            for (int r = 0; r < 7; ++r)
                for (int col = 0; col < 6; ++col)
                    ASSERT_EQ(px(col, r), ((inv[r] >> col) & 1) ? 0xFF0000FFu : 0xFF000000u);
        } else if (std::string(c.text) == "`qA") {
            EXPECT_EQ(px(6 + 2, 1), 0xFFFFFFFFu); // 'q' drawn after the backquote: its row 1 is 1c
            EXPECT_EQ(px(6 + 1, 1), 0x11111111u);
            expectGlyph(kA, 12, 0, 1, 0xFFFFFFFFu, 0x11111111u);
        } else {
            expectGlyph(kA, 0, 0, 1, c.on, c.off);
            if (std::string(c.text) == "`aA") {
                EXPECT_EQ(px(0, 7), 0xFF000000u); // the eighth, background row
            }
        }
        EXPECT_TRUE(guardsIntact()) << c.text;
    }
}

TEST_F(DebugPrint, TabsLineFeedsAndWrap) {
    surface(0x422, 2);
    qorDebugPrintOnScreen(1, 0, "\tA", 0);
    expectGlyph(kA, 32, 0, 1, 0xFFFF, 0);
    std::fill(mem.begin() + kGuardBytes, mem.end() - kGuardBytes, 0);
    qorDebugPrintOnScreen(4, 0, "\r\nA", 0);
    expectGlyph(kA, 4, 9, 1, 0xFFFF, 0);
    std::fill(mem.begin() + kGuardBytes, mem.end() - kGuardBytes, 0);
    // Eight letters of 6 pixels need 48; with wrap the eighth moves to (x + 2, 9) once pen x passes W - 8.
    qorDebugPrintOnScreen(0, 0, "AAAAAAAA", 1);
    expectGlyph(kA, 2, 9, 1, 0xFFFF, 0);
    EXPECT_TRUE(guardsIntact());
}

TEST_F(DebugPrint, ClipsAtTheRightAndBottomEdges) {
    surface(0x445, 4);
    const uint32_t marker = 0x5A5A5A5Au;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            std::memcpy(mem.data() + kGuardBytes + size_t(y) * pitch + x * 4, &marker, 4);
    // At the last allowed pen x the cell's two extra columns lie past the edge: they must not spill into the
    // start of the next row.
    qorDebugPrintOnScreen(kW - 6, 0, "`aA", 0);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(px(0, y + 1), marker) << y;
    EXPECT_EQ(px(kW - 1, 0), 0xFF000000u);
    // The bottom: the lowest line that fits, opaque, then nothing beyond the buffer.
    qorDebugPrintOnScreen(0, kH - 9, "`aA\nA", 0);
    EXPECT_EQ(px(0, kH - 2), 0xFF000000u);
    EXPECT_TRUE(guardsIntact());
    // Starting too low or with no text draws nothing.
    std::vector<uint8_t> before = mem;
    qorDebugPrintOnScreen(0, kH - 7, "A", 0);
    qorDebugPrintOnScreen(0, -1, "A", 0);
    qorDebugPrintOnScreen(0, 0, nullptr, 0);
    qorDebugPrintOnScreen(-3, 0, "A", 0); // pen x < 0: not drawn
    EXPECT_EQ(mem, before);
}
