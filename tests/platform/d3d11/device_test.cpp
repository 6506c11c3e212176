#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/host.h"
#include "platform/d3d11/panel.h"
#include "platform/rt/com_ptr.h"

namespace {

using d3d11host::Call;
using rt::ComPtr;

// Host settings, frames and misuses outlive a test's own objects, so the reset on both sides keeps
// one test's limits or injected failures from reaching the next.
class D3D11StandIn : public ::testing::Test {
protected:
    void SetUp() override { d3d11host::reset(); }
    void TearDown() override { d3d11host::reset(); }

    // Passes no level list, so the device's level follows from the adapter maximum; a test that
    // wants another level calls setMaxFeatureLevel first. The context is handed over only when the
    // caller supplies a place for it.
    static ComPtr<ID3D11Device> device(ComPtr<ID3D11DeviceContext> *context = nullptr) {
        ComPtr<ID3D11Device> d;
        ComPtr<ID3D11DeviceContext> c;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                    nullptr, 0, D3D11_SDK_VERSION, d.put(), nullptr, c.put()),
                  S_OK);
        if (context)
            *context = c;
        return d;
    }
    // Map with WRITE_DISCARD needs dynamic usage together with CPU write access. One mip level and
    // one array slice leave subresource 0 as the only one to map.
    static D3D11_TEXTURE2D_DESC dynamicDesc(UINT w, UINT h, DXGI_FORMAT f) {
        D3D11_TEXTURE2D_DESC d{};
        d.Width = w, d.Height = h, d.MipLevels = 1, d.ArraySize = 1, d.Format = f, d.SampleDesc = {1, 0};
        d.Usage = D3D11_USAGE_DYNAMIC, d.BindFlags = D3D11_BIND_SHADER_RESOURCE,
        d.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
        return d;
    }
    // Reaches the factory by way of the device's own adapter, so that the chain is made by the
    // factory the device belongs to. The result of the creation itself is not checked here:
    // callers see a failure as an empty pointer, which the injection test relies on.
    static ComPtr<IDXGISwapChain1> swapChain(ID3D11Device *d, UINT w, UINT h) {
        ComPtr<IDXGIDevice1> dxgi;
        ComPtr<IDXGIAdapter> adapter;
        ComPtr<IDXGIFactory2> factory;
        EXPECT_EQ(d->QueryInterface(dxgi.put()), S_OK);
        EXPECT_EQ(dxgi->GetAdapter(adapter.put()), S_OK);
        EXPECT_EQ(adapter->GetParent(IDXGIFactory2::kIid, factory.putVoid()), S_OK);
        // A composition chain takes the flip-sequential effect with stretch scaling, and the flip
        // model needs at least two buffers and no multisampling.
        DXGI_SWAP_CHAIN_DESC1 desc{w,
                                   h,
                                   DXGI_FORMAT_B8G8R8A8_UNORM,
                                   0,
                                   {1, 0},
                                   DXGI_USAGE_RENDER_TARGET_OUTPUT,
                                   2,
                                   DXGI_SCALING_STRETCH,
                                   DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL,
                                   DXGI_ALPHA_MODE_UNSPECIFIED,
                                   0};
        ComPtr<IDXGISwapChain1> chain;
        factory->CreateSwapChainForComposition(d, &desc, nullptr, chain.put());
        return chain;
    }
};

TEST_F(D3D11StandIn, FeatureLevelIsTheFirstOfTheListTheAdapterOffers) {
    using L = D3D_FEATURE_LEVEL;
    // The order of the list decides, not the highest level in it: an adapter at 10_0 passes over
    // 11_1 and takes 9_2, although 9_3 comes later and is higher. Without a list the choice stops
    // at 11_0 even on an 11_1 adapter. A list that holds nothing the adapter offers fails with
    // DXGI_ERROR_UNSUPPORTED.
    struct {
        L adapter;
        std::vector<L> list; // empty: no list
        HRESULT result;
        L chosen;
    } cases[] = {
        {D3D_FEATURE_LEVEL_11_1, {}, S_OK, D3D_FEATURE_LEVEL_11_0},
        {D3D_FEATURE_LEVEL_9_3, {}, S_OK, D3D_FEATURE_LEVEL_9_3},
        {D3D_FEATURE_LEVEL_11_1, {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_9_1}, S_OK, D3D_FEATURE_LEVEL_11_1},
        {D3D_FEATURE_LEVEL_10_0,
         {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_9_2, D3D_FEATURE_LEVEL_9_3},
         S_OK,
         D3D_FEATURE_LEVEL_9_2},
        {D3D_FEATURE_LEVEL_9_1, {D3D_FEATURE_LEVEL_9_3}, DXGI_ERROR_UNSUPPORTED, D3D_FEATURE_LEVEL_9_1},
    };
    for (const auto &c : cases) {
        d3d11host::setMaxFeatureLevel(c.adapter);
        ComPtr<ID3D11Device> d;
        L chosen{};
        // An empty vector is passed as a null pointer with count 0, which is how a caller asks for
        // the default levels.
        HRESULT hr =
            D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, c.list.empty() ? nullptr : c.list.data(),
                              static_cast<UINT>(c.list.size()), D3D11_SDK_VERSION, d.put(), &chosen, nullptr);
        EXPECT_EQ(hr, c.result);
        // The request is recorded for refused creations too, so these checks also run for the
        // unsupported row.
        auto request = d3d11host::lastLevelRequest();
        EXPECT_EQ(request.hadList, !c.list.empty());
        EXPECT_EQ(request.levels, c.list);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(chosen, c.chosen);
            EXPECT_EQ(d->GetFeatureLevel(), c.chosen);
        } else {
            EXPECT_FALSE(d);
        }
    }
}

TEST_F(D3D11StandIn, TexturesAreRefusedBeyondTheLevelsSideOrInAnUnsupportedFormat) {
    // Rows sit on or one past the largest side of a level: 2048 at 9_1, 4096 at 9_3, 8192 at 10_0
    // and 10_1, 16384 at 11_0. The last row is only 16 wide, so nothing but the format can refuse
    // it.
    struct {
        D3D_FEATURE_LEVEL level;
        UINT width;
        bool supported;
        bool made;
    } cases[] = {
        {D3D_FEATURE_LEVEL_9_1, 2048, true, true},   {D3D_FEATURE_LEVEL_9_1, 2049, true, false},
        {D3D_FEATURE_LEVEL_9_3, 4096, true, true},   {D3D_FEATURE_LEVEL_9_3, 4097, true, false},
        {D3D_FEATURE_LEVEL_10_0, 8192, true, true},  {D3D_FEATURE_LEVEL_10_1, 8193, true, false},
        {D3D_FEATURE_LEVEL_11_0, 16384, true, true}, {D3D_FEATURE_LEVEL_11_0, 16, false, false},
    };
    for (const auto &c : cases) {
        // Each row starts from default settings, and level and format support are set before the
        // device is made.
        d3d11host::reset();
        d3d11host::setMaxFeatureLevel(c.level);
        d3d11host::setTextureFormatSupported(DXGI_FORMAT_B5G6R5_UNORM, c.supported);
        auto d = device();
        // Starts with the TEXTURE2D bit set, so for an unsupported format the query has to
        // overwrite the value for the bit check below to pass.
        UINT support = 0xFFFF;
        EXPECT_EQ(SUCCEEDED(d->CheckFormatSupport(DXGI_FORMAT_B5G6R5_UNORM, &support)), c.supported);
        EXPECT_EQ((support & D3D11_FORMAT_SUPPORT_TEXTURE2D) != 0, c.supported);
        auto desc = dynamicDesc(c.width, 2, DXGI_FORMAT_B5G6R5_UNORM);
        ComPtr<ID3D11Texture2D> t;
        EXPECT_EQ(SUCCEEDED(d->CreateTexture2D(&desc, nullptr, t.put())), c.made) << c.width;
        EXPECT_EQ(static_cast<bool>(t), c.made);
    }
}

TEST_F(D3D11StandIn, MapGivesAnAlignedPitchAndDiscardedContents) {
    // The pitch is width times bytes per texel, rounded up to the alignment: 3 * 4 = 12 becomes
    // 256, 129 * 2 = 258 becomes 512, and 16 * 4 = 64 already fits 64. Alignment 0 leaves the row
    // tightly packed.
    struct {
        UINT alignment;
        UINT width;
        DXGI_FORMAT format;
        UINT pitch;
    } cases[] = {
        {0, 3, DXGI_FORMAT_B8G8R8A8_UNORM, 12},    {256, 3, DXGI_FORMAT_B8G8R8A8_UNORM, 256},
        {256, 100, DXGI_FORMAT_B5G6R5_UNORM, 256}, {256, 129, DXGI_FORMAT_B5G6R5_UNORM, 512},
        {64, 16, DXGI_FORMAT_R8G8B8A8_UNORM, 64},
    };
    for (const auto &c : cases) {
        d3d11host::setMapPitchAlignment(c.alignment);
        ComPtr<ID3D11DeviceContext> ctx;
        auto d = device(&ctx);
        auto desc = dynamicDesc(c.width, 3, c.format);
        ComPtr<ID3D11Texture2D> t;
        ASSERT_EQ(d->CreateTexture2D(&desc, nullptr, t.put()), S_OK);
        // The first round looks at a fresh texture; the second maps it again after it was filled
        // with 7s, which must not show through.
        for (int round = 0; round < 2; ++round) {
            D3D11_MAPPED_SUBRESOURCE m{};
            ASSERT_EQ(ctx->Map(t.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
            EXPECT_EQ(m.RowPitch, c.pitch);
            auto *p = static_cast<std::uint8_t *>(m.pData);
            // What the last round wrote is not handed back.
            EXPECT_EQ(p[0], 0xCD);
            // This is the last byte of the third row with its padding, index 35 for a pitch of 12.
            // The whole of pitch times height has to be writable, because the memset below covers
            // the padding as well.
            EXPECT_EQ(p[m.RowPitch * 3 - 1], 0xCD);
            std::memset(p, 7, m.RowPitch * 3);
            ctx->Unmap(t.get(), 0);
        }
    }
    EXPECT_TRUE(d3d11host::misuses().empty());
}

TEST_F(D3D11StandIn, InjectedFailuresHitTheChosenCallsOnly) {
    // The skip value is the number of matching calls let through before the one that fails. Each
    // row runs the same sequence of calls, and only the named one may return the injected error.
    struct {
        Call call;
        int skip;
    } cases[] = {{Call::CreateBuffer, 0}, {Call::CreateBuffer, 1},       {Call::CreateTexture2D, 0},
                 {Call::Map, 0},          {Call::CreateSamplerState, 0}, {Call::CreateSwapChain, 0}};
    for (const auto &c : cases) {
        d3d11host::reset();
        d3d11host::failCall(c.call, E_OUTOFMEMORY, c.skip);
        ComPtr<ID3D11DeviceContext> ctx;
        auto d = device(&ctx);
        // Constant buffer sizes must be multiples of 16 bytes, and 16 is the smallest.
        D3D11_BUFFER_DESC bd{16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        ComPtr<ID3D11Buffer> b1, b2;
        // Two identical calls tell the skip values apart: with skip 0 the first fails and the
        // second works, with skip 1 it is the other way round.
        HRESULT first = d->CreateBuffer(&bd, nullptr, b1.put());
        HRESULT second = d->CreateBuffer(&bd, nullptr, b2.put());
        EXPECT_EQ(first, c.call == Call::CreateBuffer && c.skip == 0 ? E_OUTOFMEMORY : S_OK);
        EXPECT_EQ(second, c.call == Call::CreateBuffer && c.skip == 1 ? E_OUTOFMEMORY : S_OK);
        auto td = dynamicDesc(4, 4, DXGI_FORMAT_B8G8R8A8_UNORM);
        ComPtr<ID3D11Texture2D> t;
        EXPECT_EQ(d->CreateTexture2D(&td, nullptr, t.put()), c.call == Call::CreateTexture2D ? E_OUTOFMEMORY : S_OK);
        // There is no texture to map in the row that injects into CreateTexture2D, so the Map
        // check is left out there.
        if (t) {
            D3D11_MAPPED_SUBRESOURCE m{};
            HRESULT mapped = ctx->Map(t.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m);
            EXPECT_EQ(mapped, c.call == Call::Map ? E_OUTOFMEMORY : S_OK);
            if (SUCCEEDED(mapped))
                ctx->Unmap(t.get(), 0);
        }
        D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              0,
                              16,
                              D3D11_COMPARISON_NEVER,
                              {0, 0, 0, 0},
                              -1,
                              1};
        ComPtr<ID3D11SamplerState> s;
        EXPECT_EQ(d->CreateSamplerState(&sd, s.put()), c.call == Call::CreateSamplerState ? E_OUTOFMEMORY : S_OK);
        // The helper returns an empty pointer when creation fails, so the pointer stands in for
        // the result code.
        EXPECT_EQ(static_cast<bool>(swapChain(d.get(), 8, 8)), c.call != Call::CreateSwapChain);
        // The injection was used up: the same call succeeds again.
        ComPtr<ID3D11Buffer> b3;
        EXPECT_EQ(d->CreateBuffer(&bd, nullptr, b3.put()), S_OK);
    }
}

// The whole pipeline on a quad: with the matrix and window the test picks, each back-buffer pixel is the texel
// the inverse turn maps it to.
class D3D11Pipeline : public D3D11StandIn {
protected:
    // Creates what draw later binds and fills the texture, but binds nothing to the context
    // itself. Texture and window sizes are separate so that a quarter turn can map a wide picture
    // onto a tall window.
    void build(UINT texW, UINT texH, UINT winW, UINT winH) {
        d = device(&ctx);
        auto vsText = d3d11host::standardShaderBlob(true), psText = d3d11host::standardShaderBlob(false);
        ASSERT_EQ(d->CreateVertexShader(vsText.data(), vsText.size(), nullptr, vs.put()), S_OK);
        ASSERT_EQ(d->CreatePixelShader(psText.data(), psText.size(), nullptr, ps.put()), S_OK);
        // Position takes three floats, so the texture coordinate starts at byte 12 and a vertex is
        // 20 bytes long, the stride draw passes.
        const D3D11_INPUT_ELEMENT_DESC elements[] = {
            {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
            {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
        ASSERT_EQ(d->CreateInputLayout(elements, 2, vsText.data(), vsText.size(), layout.put()), S_OK);
        // Vertices are x, y, z, u, v in the order lower-left, upper-left, upper-right,
        // lower-right. That makes both index triples clockwise on screen, which keeps them from
        // being culled. v is 0 at the top, so the first texture row shows at the upper edge.
        const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
        const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
        // 192 bytes are 48 floats, room for three 4 x 4 matrices; draw uploads an array of exactly
        // this size.
        D3D11_BUFFER_DESC cbd{192, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_BUFFER_DESC vbd{sizeof quad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
        D3D11_BUFFER_DESC ibd{sizeof indices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA vdata{quad, 0, 0}, idata{indices, 0, 0};
        ASSERT_EQ(d->CreateBuffer(&cbd, nullptr, cb.put()), S_OK);
        ASSERT_EQ(d->CreateBuffer(&vbd, &vdata, vb.put()), S_OK);
        ASSERT_EQ(d->CreateBuffer(&ibd, &idata, ib.put()), S_OK);
        D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              D3D11_TEXTURE_ADDRESS_WRAP,
                              0,
                              16,
                              D3D11_COMPARISON_NEVER,
                              {0, 0, 0, 0},
                              -3e38f,
                              3e38f};
        ASSERT_EQ(d->CreateSamplerState(&sd, sampler.put()), S_OK);
        auto td = dynamicDesc(texW, texH, DXGI_FORMAT_B8G8R8A8_UNORM);
        ASSERT_EQ(d->CreateTexture2D(&td, nullptr, tex.put()), S_OK);
        ASSERT_EQ(d->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
        chain = swapChain(d.get(), winW, winH);
        ASSERT_TRUE(chain);
        ComPtr<ID3D11Texture2D> back;
        ASSERT_EQ(chain->GetBuffer(0, ID3D11Texture2D::kIid, back.putVoid()), S_OK);
        ASSERT_EQ(d->CreateRenderTargetView(back.get(), nullptr, rtv.put()), S_OK);
        // The step 37 is odd, so values repeat only after 256 bytes. The largest texture used here
        // has 4 * 4 * 4 = 64 bytes, so no two bytes are equal and a misplaced texel or swapped
        // channel cannot pass unnoticed.
        texels.resize(texW * texH * 4);
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = static_cast<std::uint8_t>(i * 37 + 11);
        D3D11_MAPPED_SUBRESOURCE m{};
        ASSERT_EQ(ctx->Map(tex.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
        // Copied row by row because the mapped pitch may be larger than texW * 4, while texels has
        // no padding.
        for (UINT y = 0; y < texH; ++y)
            std::memcpy(static_cast<std::uint8_t *>(m.pData) + y * m.RowPitch, texels.data() + y * texW * 4, texW * 4);
        ctx->Unmap(tex.get(), 0);
        // Kept for draw, which sizes the viewport from the window, and for tests that compute
        // pixel positions.
        this->texW = texW, this->texH = texH, this->winW = winW, this->winH = winH;
    }
    // Uploads a turn by the angle in radians, binds the whole pipeline again and draws the quad,
    // so it can be called straight after build. It does not present: the picture stays in the back
    // buffer until the test calls Present.
    void draw(float angle) {
        float cbData[48] = {};
        float c = std::cos(angle), s = std::sin(angle);
        // Laid out for row vectors: (1, 0) becomes (c, s), so at a quarter turn +x goes to +y. An
        // angle of 0 gives the identity.
        const float rows[16] = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The turn goes into the second of the three matrices, floats 16 to 31; the first and
        // third stay zero.
        std::memcpy(cbData + 16, rows, sizeof rows);
        // The constant buffer has default usage, which cannot be mapped for writing by the CPU, so
        // its contents are replaced through the context.
        ctx->UpdateSubresource(cb.get(), 0, nullptr, cbData, 0, 0);
        ID3D11RenderTargetView *targets[] = {rtv.get()};
        ctx->OMSetRenderTargets(1, targets, nullptr);
        // Covers the whole window, so the quad from -1 to 1 fills it whatever its proportions.
        D3D11_VIEWPORT vp{0, 0, static_cast<float>(winW), static_cast<float>(winH), 0, 1};
        ctx->RSSetViewports(1, &vp);
        ID3D11Buffer *vbs[] = {vb.get()}, *cbs[] = {cb.get()};
        UINT stride = 20, offset = 0;
        ctx->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
        ctx->IASetIndexBuffer(ib.get(), DXGI_FORMAT_R16_UINT, 0);
        ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        ctx->IASetInputLayout(layout.get());
        ctx->VSSetShader(vs.get(), nullptr, 0);
        ctx->VSSetConstantBuffers(0, 1, cbs);
        ID3D11ShaderResourceView *views[] = {srv.get()};
        ID3D11SamplerState *samplers[] = {sampler.get()};
        ctx->PSSetShader(ps.get(), nullptr, 0);
        ctx->PSSetShaderResources(0, 1, views);
        ctx->PSSetSamplers(0, 1, samplers);
        ctx->DrawIndexed(6, 0, 0);
    }

    ComPtr<ID3D11Device> d;
    ComPtr<ID3D11DeviceContext> ctx;
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D11InputLayout> layout;
    ComPtr<ID3D11Buffer> cb, vb, ib;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11Texture2D> tex;
    ComPtr<ID3D11ShaderResourceView> srv;
    ComPtr<IDXGISwapChain1> chain;
    ComPtr<ID3D11RenderTargetView> rtv;
    // The expected picture: B8G8R8A8 rows from the top, texW * 4 bytes each without padding, the
    // same layout as a logged frame.
    std::vector<std::uint8_t> texels;
    UINT texW = 0, texH = 0, winW = 0, winH = 0;
};

TEST_F(D3D11Pipeline, UnturnedQuadShowsTheTextureTexelForTexelAndPresentLogsIt) {
    // With equal texture and window sizes each pixel centre falls on a texel centre, so the linear
    // filter blends nothing and the frame can be compared exactly. For the first pixel u is 0.5 /
    // 5 = 0.1, and 0.1 * 5 - 0.5 = 0 is texel 0 with no share of its neighbour.
    build(5, 3, 5, 3);
    draw(0);
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    auto frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].width, 5u);
    EXPECT_EQ(frames[0].height, 3u);
    EXPECT_EQ(frames[0].syncInterval, 1u);
    EXPECT_EQ(frames[0].swapChain, d3d11host::swapChainId(chain.get()));
    EXPECT_EQ(frames[0].bgra, texels);
    EXPECT_TRUE(d3d11host::misuses().empty());
    // The next back buffer holds no copy of the frame just shown.
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 2u);
    // Sequence numbers rise by one per logged frame, including a frame for which nothing was
    // drawn.
    EXPECT_EQ(frames[1].sequence, frames[0].sequence + 1);
    EXPECT_EQ(frames[1].bgra, std::vector<std::uint8_t>(texels.size(), 0xCD));
}

TEST_F(D3D11Pipeline, AQuarterTurnWithRowVectorsTurnsThePictureCounterClockwise) {
    // Texture 4 x 2 into a 2 x 4 window. With v' = v * M and M's first row (cos, sin), the texture's right-hand
    // side (+x) goes to the top (+y): texel (c, r) lands at window (r, texW - 1 - c).
    build(4, 2, 2, 4);
    draw(static_cast<float>(M_PI / 2));
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    auto f = d3d11host::frames().at(0);
    // Texel (0, 0) is expected at pixel (0, 3), byte (3 * 2 + 0) * 4 = 24 of the frame, and texel
    // (3, 1) at pixel (1, 0), byte 4.
    for (UINT r = 0; r < texH; ++r)
        for (UINT c = 0; c < texW; ++c)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(f.bgra[((texW - 1 - c) * winW + r) * 4 + k], texels[(r * texW + c) * 4 + k])
                    << "texel " << c << "," << r;
}

TEST_F(D3D11Pipeline, AMirroringMatrixTurnsTheQuadAwayAndNothingIsDrawn) {
    build(4, 4, 4, 4);
    float cbData[48] = {};
    // These four are the diagonal of the matrix that starts at float 16. Negating x alone reverses
    // the winding, so both clockwise triangles become counter-clockwise and are culled.
    cbData[16] = -1, cbData[21] = 1, cbData[26] = 1, cbData[31] = 1; // x mirrored
    // Has to come before the upload below, because draw writes its own matrix and would replace
    // the mirrored one. The upload then happens before Present, so the first frame also shows that
    // a draw uses the constants as they were when it was called.
    draw(0);
    ctx->UpdateSubresource(cb.get(), 0, nullptr, cbData, 0, 0);
    ASSERT_EQ(chain->Present(1, 0), S_OK); // the unmirrored draw
    // Draws with the bindings left by draw. Calling draw again would put the unmirrored matrix
    // back.
    ctx->DrawIndexed(6, 0, 0);
    ASSERT_EQ(chain->Present(1, 0), S_OK);
    auto frames = d3d11host::frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].bgra, texels);
    EXPECT_EQ(frames[1].bgra, std::vector<std::uint8_t>(texels.size(), 0xCD));
}

TEST_F(D3D11Pipeline, DrawWithAnIncompletePipelineDrawsNothingAndIsReported) {
    build(2, 2, 2, 2);
    ctx->ClearState();
    ctx->DrawIndexed(6, 0, 0);
    chain->Present(1, 0);
    // 2 x 2 pixels of 4 bytes, all still holding the fill value.
    EXPECT_EQ(d3d11host::frames().at(0).bgra, std::vector<std::uint8_t>(16, 0xCD));
    // The pixel shader and the buffers are unbound as well, yet the draw leaves a single report,
    // and that one names the vertex shader.
    ASSERT_EQ(d3d11host::misuses().size(), 1u);
    EXPECT_NE(d3d11host::misuses()[0].find("no vertex shader"), std::string::npos);
}

TEST_F(D3D11Pipeline, AFailedPresentLogsNoFrame) {
    build(2, 2, 2, 2);
    // The failure is used up by the first Present. The second one succeeds without a new draw and
    // accounts for the single frame in the log.
    d3d11host::failCall(Call::Present, DXGI_ERROR_DEVICE_REMOVED);
    draw(0);
    EXPECT_EQ(chain->Present(1, 0), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_TRUE(d3d11host::frames().empty());
    EXPECT_EQ(chain->Present(1, 0), S_OK);
    EXPECT_EQ(d3d11host::frames().size(), 1u);
}

TEST_F(D3D11Pipeline, ThePanelShowsASwapChainOnlyWhenSetOnItsUIThread) {
    build(2, 2, 2, 2);
    // The panel belongs to this queue's thread, and the test body counts as another thread except
    // while pump runs the queued work.
    d3d11host::ManualUIQueue ui;
    auto panel = d3d11host::createPanel(ui.thread());
    ComPtr<ISwapChainBackgroundPanelNative> native;
    ASSERT_EQ(panel->QueryInterface(native.put()), S_OK);
    // A direct call from the test body is refused and reported, and the panel keeps id 0, which
    // stands for no swap chain.
    EXPECT_EQ(native->SetSwapChain(chain.get()), RPC_E_WRONG_THREAD);
    EXPECT_EQ(d3d11host::panelSwapChain(panel.get()), 0u);
    EXPECT_EQ(d3d11host::misuses().size(), 1u);

    ComPtr<IDependencyObject> dep;
    ComPtr<ICoreDispatcher> dispatcher;
    ASSERT_EQ(panel->QueryInterface(dep.put()), S_OK);
    ASSERT_EQ(dep->get_Dispatcher(dispatcher.put()), S_OK);
    // Lives on the stack, so Release only counts and never deletes. The count starts at 1 for the
    // test itself; any reference the queue takes must be gone before the test ends. Invoke keeps
    // the result of SetSwapChain, so the test can check it after the queue has run.
    struct Handler final : IDispatchedHandler {
        ComPtr<ISwapChainBackgroundPanelNative> native;
        ComPtr<IDXGISwapChain1> chain;
        HRESULT result = E_FAIL;
        std::uint32_t refs = 1;
        HRESULT QueryInterface(REFIID, void **) override { return E_NOINTERFACE; }
        std::uint32_t AddRef() override { return ++refs; }
        std::uint32_t Release() override { return --refs; }
        HRESULT Invoke() override { return result = native->SetSwapChain(chain.get()); }
    } handler;
    handler.native = native;
    handler.chain = chain;
    ASSERT_EQ(dispatcher->RunAsync(CoreDispatcherPriority_Normal, &handler), S_OK);
    // RunAsync has only queued the handler, so a frame presented now still belongs to no panel.
    chain->Present(1, 0);
    EXPECT_EQ(d3d11host::frames().back().panel, 0u);
    // Runs the one queued handler as the UI thread, where the same SetSwapChain call is accepted.
    EXPECT_EQ(ui.pump(), 1);
    EXPECT_EQ(handler.result, S_OK);
    EXPECT_EQ(handler.refs, 1u); // the queue let its reference go
    EXPECT_EQ(d3d11host::panelSwapChain(panel.get()), d3d11host::swapChainId(chain.get()));
    // The panel is noted in a frame at the time of Present, so this frame carries its id while the
    // earlier one had 0.
    chain->Present(1, 0);
    EXPECT_EQ(d3d11host::frames().back().panel, d3d11host::panelId(panel.get()));
}

} // namespace

namespace {

// The files the build copies into packages are the blobs the device accepts.
TEST(D3D11ShaderFiles, TheShippedFilesAreTheStandardBlobs) {
    // Three levels up from this source's directory is the root that holds both tests and platform.
    auto dir = std::filesystem::path(__FILE__).parent_path() / "../../../platform/d3d11/shaders";
    for (bool vertex : {true, false}) {
        // Binary mode keeps newline translation from changing the bytes of the blob.
        std::ifstream in(dir / (vertex ? "qorSurface_vertexshader.cso" : "qorSurface_pixelshader.cso"),
                         std::ios::binary);
        ASSERT_TRUE(in) << dir;
        // The extra parentheses around the first iterator keep this from being read as a function
        // declaration.
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, d3d11host::standardShaderBlob(vertex));
    }
}

} // namespace

namespace {

// An image shown on a panel as the presenter shows the device buffer: only on a live panel, turned by the rotation
// (a quarter turn counter-clockwise for 90).
TEST(D3D11PanelImage, AnImageJoinsTheFrameLogOfALivePanelTurnedAsThePresenterTurns) {
    // This test has no fixture, so it does the reset itself, here and at its end.
    d3d11host::reset();
    d3d11host::ManualUIQueue ui;
    auto panel = d3d11host::createPanel(ui.thread());
    // 2 x 2: red, green / blue, white (B8G8R8A8, top row first).
    const std::uint8_t image[16] = {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255};
    // The address of a plain int is no object, so isPanel and presentImage have to turn it down
    // without calling a method through it.
    int notAPanel = 0;
    EXPECT_FALSE(d3d11host::isPanel(reinterpret_cast<IInspectable *>(&notAPanel)));
    EXPECT_FALSE(d3d11host::presentImage(reinterpret_cast<IInspectable *>(&notAPanel), image, 2, 2, 2, 2, 0));
    EXPECT_FALSE(d3d11host::presentImage(nullptr, image, 2, 2, 2, 2, 0));
    // A zero side is refused even on a live panel; none of the refused calls may add to the log.
    EXPECT_FALSE(d3d11host::presentImage(panel.get(), image, 2, 2, 0, 2, 0));
    EXPECT_TRUE(d3d11host::frames().empty());
    EXPECT_TRUE(d3d11host::isPanel(panel.get()));

    // Corner numbers index the image's texels: 0 red, 1 green, 2 blue, 3 white. At 90 the
    // right-hand column, green over white, becomes the top row, so the top left shows 1 and the
    // top right 3.
    struct Turn {
        int rotation;
        int topLeft, topRight, bottomLeft, bottomRight; // which texel shows in each corner pixel
    } kTurns[] = {{0, 0, 1, 2, 3}, {90, 1, 3, 0, 2}, {180, 3, 2, 1, 0}, {270, 2, 0, 3, 1}};
    for (const Turn &t : kTurns) {
        ASSERT_TRUE(d3d11host::presentImage(panel.get(), image, 2, 2, 2, 2, t.rotation)) << t.rotation;
        const d3d11host::Frame f = d3d11host::frames().back();
        EXPECT_EQ(f.panel, d3d11host::panelId(panel.get()));
        // The image reached the panel without a swap chain, which the log marks with id 0.
        EXPECT_EQ(f.swapChain, 0u);
        ASSERT_EQ(f.width, 2u);
        ASSERT_EQ(f.height, 2u);
        // Finds which source texel a pixel shows by comparing blue, green and red; alpha is left
        // out. A blended colour matches none of the four and gives -1, which fails the check.
        auto texelAt = [&](int x, int y) {
            const std::uint8_t *p = f.bgra.data() + (static_cast<std::size_t>(y) * 2 + x) * 4;
            for (int texel = 0; texel < 4; ++texel)
                if (std::memcmp(p, image + texel * 4, 3) == 0)
                    return texel;
            return -1;
        };
        // A window of the image's size: each pixel centre samples one texel's centre exactly.
        EXPECT_EQ(texelAt(0, 0), t.topLeft) << t.rotation;
        EXPECT_EQ(texelAt(1, 0), t.topRight) << t.rotation;
        EXPECT_EQ(texelAt(0, 1), t.bottomLeft) << t.rotation;
        EXPECT_EQ(texelAt(1, 1), t.bottomRight) << t.rotation;
    }
    panel = nullptr;
    d3d11host::reset();
}

} // namespace
