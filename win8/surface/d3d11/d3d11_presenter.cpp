/*
 * Draws a surface's device buffer into a XAML panel through Direct3D 11, as one textured quad on a
 * composition swap chain. One presenter at a time lives in gPresenter; create builds the device
 * and pipeline, while the swap chain and texture are made by the first present that needs them and
 * remade when sizes or the pixel type change. A present settles the pixel type, lets the source
 * blit, copies the buffer into the texture, draws and flips. gPresenterMutex is taken before the
 * presenter's own lock. Failures travel as exceptions up to create and present, which record an
 * error and return false.
 */
#include "win8/surface/d3d11/d3d11_presenter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "core/api/api_errors.h"
#include "core/api/api_thread_exit.h"
#include "platform/d3d11/panel.h"
#include "platform/rt/exceptions.h"
#include "platform/win32/files.h"
#include "platform/win32/handle.h"

namespace {

constexpr std::uint32_t kSurfaceDevice = 2;
constexpr std::int32_t kErrorPlatformFailure = 6;

// Four vertices of x, y, z, u, v covering clip space from -1 to 1. Clip y points up and texture v
// points down, so the bottom left corner (-1, -1) carries uv (0, 1) and the top left corner (-1,
// 1) carries (0, 0).
const float kQuad[20] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};
// Two triangles sharing the diagonal from vertex 0 to vertex 2. Both wind clockwise, which
// Direct3D's default rasterizer state takes as front facing; the reverse order would be culled.
const std::uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
// Bytes per vertex: five floats of 4 bytes. It must agree with kQuad and with the input layout's
// elements.
constexpr UINT kVertexStride = 20;

constexpr char16_t kVertexShaderFile[] = u"qorSurface_vertexshader.cso";
constexpr char16_t kPixelShaderFile[] = u"qorSurface_pixelshader.cso";

// Guards the presenter's existence: create, destroy, present and trim. Recursive because the blit inside a present
// runs application code that may switch the renderer mode.
std::recursive_mutex gPresenterMutex;
D3DSurfacePresenter *gPresenter = nullptr; // guarded by gPresenterMutex
D3DSurfacePresenter *gDoomed = nullptr;    // destroyed during its own present; freed when the present ends
bool gPresenting = false;                  // guarded by gPresenterMutex
// Source of swap chain attach numbers. The first one handed out is 1, which leaves 0 free to mean
// that no attach is current.
std::atomic<std::uint64_t> gAttachNumbers{0};

// Turns a failed HRESULT into an exception, so the creation steps can run in sequence and leave
// the clean-up to their callers.
void d3dThrowIfFailed(HRESULT hr) {
    if (FAILED(hr))
        rt::throwHResult(hr);
}

// Whole file by its bare name; empty when it cannot be read.
std::vector<std::uint8_t> d3dReadShaderFile(const char16_t *name) {
    std::vector<std::uint8_t> bytes;
    HANDLE file = CreateFile2(reinterpret_cast<LPCWSTR>(name), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    LARGE_INTEGER size{};
    // Empty files and files of 16 MiB (1 << 24 bytes) or more are refused, which also keeps the
    // size within the DWORD that ReadFile takes. A short read clears the bytes, so a caller gets
    // the whole file or nothing.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1 << 24)) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size())
            bytes.clear();
    }
    CloseHandle(file);
    return bytes;
}

// Asks the device itself, because support for the 16-bit formats depends on the hardware and
// driver. The UNKNOWN test comes first, so the device is not asked about a type that has no
// format.
bool d3dIsTextureFormatSupported(D3DSurfacePresenter &p, DXGI_FORMAT format) {
    UINT support = 0;
    return format != DXGI_FORMAT_UNKNOWN && SUCCEEDED(p.device->CheckFormatSupport(format, &support)) &&
           (support & D3D11_FORMAT_SUPPORT_TEXTURE2D);
}

// False when d3dPresenterCreateResources stopped early for want of a shader file. The texture and
// the swap chain are left out because they come and go with the frame and window sizes.
bool pipelineComplete(const D3DSurfacePresenter &p) {
    return p.vertexShader && p.pixelShader && p.inputLayout && p.constantBuffer && p.vertexBuffer && p.indexBuffer &&
           p.samplerState;
}

// Builds what lasts as long as the device. It throws on a Direct3D failure and may leave p partly
// filled, which d3dPresenterRelease copes with.
void d3dPresenterCreateResources(D3DSurfacePresenter &p) {
    D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax];
    int count = d3dReadFeatureLevels(levels);
    rt::ComPtr<ID3D11Device> device;
    rt::ComPtr<ID3D11DeviceContext> context;
    // With an empty level list the pointer must be null, which makes Direct3D try its own default
    // levels. The level obtained lands in p.featureLevel and later decides the texture size limit
    // and the anisotropy.
    d3dThrowIfFailed(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                       count ? levels : nullptr, static_cast<UINT>(count), D3D11_SDK_VERSION,
                                       device.put(), &p.featureLevel, context.put()));
    d3dThrowIfFailed(device.as(&p.device));
    d3dThrowIfFailed(context.as(&p.context));

    std::vector<std::uint8_t> vs = d3dReadShaderFile(kVertexShaderFile);
    std::vector<std::uint8_t> ps = d3dReadShaderFile(kPixelShaderFile);
    if (vs.empty() || ps.empty())
        return; // a device and nothing to draw with

    d3dThrowIfFailed(p.device->CreateVertexShader(vs.data(), vs.size(), nullptr, p.vertexShader.put()));
    // The position takes bytes 0 to 11 and the texture coordinate starts at 12 and takes 8 more,
    // which adds up to kVertexStride.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    // The layout is checked against the vertex shader's input signature, so it needs that shader's
    // bytecode and not just the created shader object.
    d3dThrowIfFailed(p.device->CreateInputLayout(elements, 2, vs.data(), vs.size(), p.inputLayout.put()));
    d3dThrowIfFailed(p.device->CreatePixelShader(ps.data(), ps.size(), nullptr, p.pixelShader.put()));

    D3D11_BUFFER_DESC cb{sizeof p.constantData, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    d3dThrowIfFailed(p.device->CreateBuffer(&cb, nullptr, p.constantBuffer.put()));
    // The constant buffer is created without contents. No rotation of 0, 90, 180 or 270 equals -1,
    // so the first draw sees a change and uploads the matrix.
    p.lastRotation = -1;

    D3D11_BUFFER_DESC vb{sizeof kQuad, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA vdata{kQuad, 0, 0};
    d3dThrowIfFailed(p.device->CreateBuffer(&vb, &vdata, p.vertexBuffer.put()));
    D3D11_BUFFER_DESC ib{sizeof kQuadIndices, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA idata{kQuadIndices, 0, 0};
    d3dThrowIfFailed(p.device->CreateBuffer(&ib, &idata, p.indexBuffer.put()));

    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    sd.MipLODBias = 0;
    sd.MaxAnisotropy = d3dMaxAnisotropy(p.featureLevel);
    sd.ComparisonFunc = D3D11_COMPARISON_NEVER;
    sd.MinLOD = -FLT_MAX;
    sd.MaxLOD = FLT_MAX;
    d3dThrowIfFailed(p.device->CreateSamplerState(&sd, p.samplerState.put()));
}

void d3dPresenterCreateTexture(D3DSurfacePresenter &p) {
    p.shaderResourceView = nullptr;
    p.texture = nullptr;
    std::int32_t limit = d3dClampTextureSize(p.featureLevel);
    D3D11_TEXTURE2D_DESC td{};
    // A frame wider or higher than the feature level allows gets a smaller texture: 3000 pixels at
    // a limit of 2048 give 2048. p.textureWidth keeps the 3000, so presentLocked's comparison with
    // the frame still matches and does not rebuild the texture at each present.
    td.Width = static_cast<UINT>(limit ? std::min(p.textureWidth, limit) : p.textureWidth);
    td.Height = static_cast<UINT>(limit ? std::min(p.textureHeight, limit) : p.textureHeight);
    td.MipLevels = 1;
    td.ArraySize = 1;
    td.Format = d3dFormatOfPixelType(p.texturePixelType);
    td.SampleDesc = {1, 0};
    // A dynamic texture with CPU write access is what Map with WRITE_DISCARD in copyIntoTexture
    // requires.
    td.Usage = D3D11_USAGE_DYNAMIC;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    rt::ComPtr<ID3D11Texture2D> texture;
    rt::ComPtr<ID3D11ShaderResourceView> view;
    d3dThrowIfFailed(p.device->CreateTexture2D(&td, nullptr, texture.put()));
    d3dThrowIfFailed(p.device->CreateShaderResourceView(texture.get(), nullptr, view.put()));
    p.texture = texture;
    p.shaderResourceView = view;
}

// Puts the swap chain on the panel on the UI thread; holds its own references, and does nothing when a newer swap
// chain or the presenter's end has made it stale.
class AttachHandler final : public IDispatchedHandler {
public:
    AttachHandler(rt::ComPtr<IInspectable> panel, rt::ComPtr<IDXGISwapChain1> swapChain,
                  std::shared_ptr<std::atomic<std::uint64_t>> current, std::uint64_t number)
        : panel_(std::move(panel)), swapChain_(std::move(swapChain)), current_(std::move(current)), number_(number) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == IDispatchedHandler::kIid) {
            AddRef();
            *out = static_cast<IDispatchedHandler *>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t Release() override {
        // Acquire and release ordering makes the other threads' last uses of the handler visible
        // before the thread that drops the final reference deletes it.
        std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    // d3dPresenterAttachSwapChain. A failure is returned to the dispatcher rather than thrown through it.
    HRESULT Invoke() override {
        // The number is compared when the dispatcher gets round to the call, not when it was
        // queued. If swap chains 5 and 6 are queued in quick succession, handler 5 reads 6 and
        // does nothing, and handler 6 attaches its own.
        if (current_->load(std::memory_order_acquire) != number_)
            return S_OK;
        rt::ComPtr<ISwapChainBackgroundPanelNative> native;
        HRESULT hr = panel_.as(&native);
        return SUCCEEDED(hr) ? native->SetSwapChain(swapChain_.get()) : hr;
    }

private:
    ~AttachHandler() = default;
    std::atomic<std::uint32_t> refs_{1};
    rt::ComPtr<IInspectable> panel_;
    rt::ComPtr<IDXGISwapChain1> swapChain_;
    // Shared with the presenter, so a handler still queued after the presenter has been deleted
    // can read the value.
    std::shared_ptr<std::atomic<std::uint64_t>> current_;
    std::uint64_t number_;
};

void d3dRunOnPanelDispatcher(D3DSurfacePresenter &p) {
    // Without a panel (a headless front end) the swap chain presents unseen; its frames still reach the host.
    if (!p.panel)
        return;
    rt::ComPtr<IDependencyObject> dependency;
    rt::ComPtr<ICoreDispatcher> dispatcher;
    d3dThrowIfFailed(p.panel.as(&dependency));
    d3dThrowIfFailed(dependency->get_Dispatcher(dispatcher.put()));
    std::uint64_t number = gAttachNumbers.fetch_add(1, std::memory_order_relaxed) + 1;
    // Published before RunAsync, because the UI thread may run the handler before RunAsync returns
    // and would otherwise find itself stale.
    p.currentAttach->store(number, std::memory_order_release);
    auto handler = rt::ComPtr<AttachHandler>::attach(new AttachHandler(p.panel, p.swapChain, p.currentAttach, number));
    d3dThrowIfFailed(dispatcher->RunAsync(CoreDispatcherPriority_Normal, handler.get()));
}

// Replaces the swap chain with one of the window's size; it does not resize the old one. It also
// drops the texture, so the caller must create that again afterwards.
void d3dPresenterCreateSwapChain(D3DSurfacePresenter &p, std::int32_t width, std::int32_t height) {
    // The context holds references to what is bound, so the old back buffer's view is unbound
    // before p lets go of it.
    p.context->OMSetRenderTargets(0, nullptr, nullptr);
    p.context->Flush();
    p.renderTargetView = nullptr;
    p.texture = nullptr;
    p.shaderResourceView = nullptr;

    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = static_cast<UINT>(width);
    desc.Height = static_cast<UINT>(height);
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = 0;
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // Composition swap chains take stretch scaling with the flip-sequential effect, and that
    // effect needs at least two buffers and no multisampling.
    desc.BufferCount = 2;
    desc.Scaling = DXGI_SCALING_STRETCH;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    desc.Flags = 0;

    rt::ComPtr<IDXGIDevice1> dxgiDevice;
    rt::ComPtr<IDXGIAdapter> adapter;
    rt::ComPtr<IDXGIFactory2> factory;
    // The factory is reached through the device's own adapter, because a swap chain has to come
    // from the factory the device belongs to.
    d3dThrowIfFailed(p.device.as(&dxgiDevice));
    d3dThrowIfFailed(dxgiDevice->GetAdapter(adapter.put()));
    d3dThrowIfFailed(adapter->GetParent(IDXGIFactory2::kIid, factory.putVoid()));
    // The previous swap chain goes first; its size is forgotten so a failure here is retried at the next present.
    p.swapChain = nullptr;
    p.swapChainWidth = p.swapChainHeight = 0;
    // Zero matches no handler's number, so an attach still queued for the previous swap chain
    // becomes a no-op even if the creation below throws.
    p.currentAttach->store(0, std::memory_order_release);
    d3dThrowIfFailed(factory->CreateSwapChainForComposition(static_cast<ID3D11Device *>(p.device.get()), &desc, nullptr,
                                                            p.swapChain.put()));
    d3dRunOnPanelDispatcher(p);
    // Lets at most one frame queue up, which keeps the delay between a blit and its appearance
    // short.
    dxgiDevice->SetMaximumFrameLatency(1);

    rt::ComPtr<ID3D11Texture2D> back;
    // In Direct3D 11 buffer 0 of a flip-model chain stands for the current back buffer after each
    // flip, so this single view serves the later frames too.
    d3dThrowIfFailed(p.swapChain->GetBuffer(0, ID3D11Texture2D::kIid, back.putVoid()));
    D3D11_RENDER_TARGET_VIEW_DESC rtv{};
    rtv.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    rtv.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2DARRAY;
    rtv.Texture2DArray = {0, 0, 1};
    d3dThrowIfFailed(p.device->CreateRenderTargetView(back.get(), &rtv, p.renderTargetView.put()));
    // Recorded last. After an earlier throw the size is still 0 by 0, which cannot match a window
    // because presentLocked turns empty windows away.
    p.swapChainWidth = width;
    p.swapChainHeight = height;
}

// Lets go of the Direct3D objects and the panel but does not free p. It also serves a presenter
// whose creation failed halfway, hence the test for a context. The null context it leaves behind
// is one of the signs presentLocked looks for after the blit.
void d3dPresenterRelease(D3DSurfacePresenter &p) {
    p.currentAttach->store(0, std::memory_order_release);
    if (p.context) {
        p.context->OMSetRenderTargets(0, nullptr, nullptr);
        p.context->Flush();
    }
    p.inputLayout = nullptr, p.vertexBuffer = nullptr, p.indexBuffer = nullptr;
    p.vertexShader = nullptr, p.pixelShader = nullptr;
    p.shaderResourceView = nullptr, p.texture = nullptr, p.samplerState = nullptr, p.constantBuffer = nullptr;
    p.renderTargetView = nullptr;
    p.swapChain = nullptr;
    p.context = nullptr;
    p.device = nullptr;
    p.panel = nullptr;
}

// Uploads the device buffer. Discarding hands out fresh memory, so the processor need not wait for
// a draw still using the previous contents. If the map fails, the texture keeps its last image and
// the draw goes ahead with that.
void copyIntoTexture(D3DSurfacePresenter &p, const qor::SurfaceFrame &frame) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(p.context->Map(p.texture.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)))
        return;
    D3D11_TEXTURE2D_DESC td{};
    // The real height is read back because d3dPresenterCreateTexture may have cut it: a frame of
    // 3000 rows in a texture of 2048 copies 2048.
    p.texture->GetDesc(&td);
    if (frame.pixels)
        d3dCopyDeviceRows(static_cast<std::uint8_t *>(mapped.pData), mapped.RowPitch, frame.pixels,
                          static_cast<std::size_t>(frame.pitch),
                          std::min<std::size_t>(td.Height, static_cast<std::size_t>(frame.height)));
    p.context->Unmap(p.texture.get(), 0);
}

// One present, run with gPresenterMutex and p.lock held. It returns quietly when there is nothing
// to show, and throws when the swap chain or the texture cannot be made.
void presentLocked(D3DSurfacePresenter &p) {
    qor::SurfaceFrameSource &source = *p.source;
    qor::SurfaceFrame frame = source.frame();
    if (frame.width <= 0 || frame.height <= 0)
        return;
    // No swap chain can be made for an empty window.
    const std::int32_t windowWidth = frame.windowWidth, windowHeight = frame.windowHeight;
    if (windowWidth <= 0 || windowHeight <= 0)
        return;

    bool typeChanged = false;
    const std::int32_t app = frame.appPixelType;
    if (app != p.lastAppPixelType) {
        DXGI_FORMAT format = d3dFormatOfPixelType(app);
        if (format != DXGI_FORMAT_UNKNOWN && d3dIsTextureFormatSupported(p, format)) {
            // A device buffer already of that type keeps its pixels (an app surface may be drawing in them).
            if (frame.pixelType != app) {
                // A frame is a snapshot, so it is read again after the buffer's type has changed;
                // the old one would still describe the earlier type.
                source.setDevicePixelType(app);
                frame = source.frame();
            }
            typeChanged = p.texturePixelType != app;
            p.texturePixelType = app;
        }
        // Remembered even when the type was refused, so the format check runs once per change. A
        // switch from 1093 to 1062 finds no format, leaves the texture type alone and is not
        // looked at again until the application's type changes.
        p.lastAppPixelType = app;
    }
    // The texture follows the device buffer's real type, whoever changed it last.
    if (p.texturePixelType != frame.pixelType) {
        p.texturePixelType = frame.pixelType;
        typeChanged = true;
    }
    if (d3dFormatOfPixelType(p.texturePixelType) == DXGI_FORMAT_UNKNOWN)
        return;

    if (p.swapChain && windowWidth == p.swapChainWidth && windowHeight == p.swapChainHeight) {
        // With the window unchanged, only the texture is remade, and only for a missing texture, a
        // new frame size or a new pixel type.
        if (!p.texture || frame.width != p.textureWidth || frame.height != p.textureHeight || typeChanged) {
            p.textureWidth = frame.width;
            p.textureHeight = frame.height;
            d3dPresenterCreateTexture(p);
        }
    } else {
        d3dPresenterCreateSwapChain(p, windowWidth, windowHeight);
        p.textureWidth = frame.width;
        p.textureHeight = frame.height;
        d3dPresenterCreateTexture(p);
    }

    ID3D11RenderTargetView *targets[] = {p.renderTargetView.get()};
    // Bound anew at each present, since a flip-model Present unbinds the back buffer.
    p.context->OMSetRenderTargets(1, targets, nullptr);
    D3D11_VIEWPORT viewport{0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight), 0, 1};
    p.context->RSSetViewports(1, &viewport);

    // Runs application code, which may call d3dPresenterDestroy. While gPresenting is set that
    // call parks p in gDoomed instead of freeing it, so p can still be read afterwards, and a
    // presenter created meanwhile cannot have the same address.
    source.blitToDevice();
    // Application code in the blit may have ended this presenter.
    if (gPresenter != &p || !p.context)
        return;
    // The blit may have changed the device buffer (it runs application code); draw only what the texture fits.
    frame = source.frame();
    // Leaving here skips the flip, so the panel keeps its previous image; the next present
    // rebuilds the texture to fit the new buffer.
    if (frame.width != p.textureWidth || frame.height != p.textureHeight || frame.pixelType != p.texturePixelType)
        return;

    // Without shaders there is nothing to draw with, and no pipeline object to touch.
    if (!pipelineComplete(p))
        return;

    const std::int32_t rotation = frame.rotation;
    // The matrix is rebuilt only when the rotation changes. For 90 degrees the cosine is about 0
    // and the sine 1, so the first two rows become 0, 1, 0, 0 and -1, 0, 0, 0. It goes in 16
    // elements into constantData, and whatever precedes it is uploaded as it stands.
    if (rotation != p.lastRotation) {
        p.lastRotation = rotation;
        float angle = d3dRotationAngle(rotation);
        float c = std::cos(angle), sn = std::sin(angle);
        const float rows[16] = {c, sn, 0, 0, -sn, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(p.constantData + 16, rows, sizeof rows);
        p.context->UpdateSubresource(p.constantBuffer.get(), 0, nullptr, p.constantData, 0, 0);
    }

    copyIntoTexture(p, frame);

    ID3D11Buffer *vertexBuffers[] = {p.vertexBuffer.get()};
    UINT stride = kVertexStride, offset = 0;
    p.context->IASetVertexBuffers(0, 1, vertexBuffers, &stride, &offset);
    p.context->IASetIndexBuffer(p.indexBuffer.get(), DXGI_FORMAT_R16_UINT, 0);
    p.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    p.context->IASetInputLayout(p.inputLayout.get());
    ID3D11Buffer *constantBuffers[] = {p.constantBuffer.get()};
    p.context->VSSetShader(p.vertexShader.get(), nullptr, 0);
    p.context->VSSetConstantBuffers(0, 1, constantBuffers);
    ID3D11ShaderResourceView *views[] = {p.shaderResourceView.get()};
    ID3D11SamplerState *samplers[] = {p.samplerState.get()};
    p.context->PSSetShader(p.pixelShader.get(), nullptr, 0);
    p.context->PSSetShaderResources(0, 1, views);
    p.context->PSSetSamplers(0, 1, samplers);
    p.context->DrawIndexed(6, 0, 0);

    // A failed present (a removed device, say) leaves the panel as it was; nothing recovers it.
    p.swapChain->Present(1, 0);
}

} // namespace

// Copies rows between buffers whose row lengths may differ, as a mapped texture's pitch is the
// driver's choice. The buffers must not overlap, and both must hold the given number of rows at
// their own pitch.
void d3dCopyDeviceRows(std::uint8_t *target, std::size_t targetPitch, const std::uint8_t *source,
                       std::size_t sourcePitch, std::size_t rows) {
    if (targetPitch == sourcePitch) {
        std::memcpy(target, source, sourcePitch * rows);
        return;
    }
    // The shorter pitch bounds each row, so neither buffer is overrun. A source pitch of 600 and a
    // target pitch of 640 copy 600 bytes and leave 40 bytes of padding; a source of 12000 into
    // 8192 loses the right-hand part.
    std::size_t bytes = std::min(targetPitch, sourcePitch);
    for (std::size_t y = 0; y < rows; ++y)
        std::memcpy(target + y * targetPitch, source + y * sourcePitch, bytes);
}

// UNKNOWN is the answer for a type that cannot be a texture directly. presentLocked then keeps the
// buffer's present type, or draws nothing if the buffer itself has such a type.
DXGI_FORMAT d3dFormatOfPixelType(std::int32_t pixelType) {
    // 1062 and 1095 have formats of their size whose channels sit elsewhere; they go through the 32-bit buffer.
    switch (pixelType) {
    case 1057:
        return DXGI_FORMAT_B4G4R4A4_UNORM;
    case 1058:
        return DXGI_FORMAT_B5G6R5_UNORM;
    case 1093:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    case 2117:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    default:
        return DXGI_FORMAT_UNKNOWN;
    }
}

// Gives the largest texture side for a feature level, not a clamped size. Zero, for a level not
// listed, tells d3dPresenterCreateTexture to apply no limit.
std::int32_t d3dClampTextureSize(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
        return 2048;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
        return 8192;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return 16384;
    default:
        return 0;
    }
}

UINT d3dMaxAnisotropy(D3D_FEATURE_LEVEL level) {
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
    case D3D_FEATURE_LEVEL_9_3:
        return 2;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return 16;
    default:
        return 0;
    }
}

// Radians for the quarter turns. 270 degrees is given as -90, the same turn, and other values
// count as no rotation.
float d3dRotationAngle(std::int32_t degrees) {
    switch (degrees) {
    case 90:
        return static_cast<float>(M_PI / 2);
    case 180:
        return static_cast<float>(M_PI);
    case 270:
        return static_cast<float>(-M_PI / 2);
    default:
        return 0.0f;
    }
}

// Returns false without recording an error when a presenter already exists, and with one when the
// platform or memory fails. Missing shader files are not a failure. The source is kept by address,
// so it must outlive the presenter.
bool d3dPresenterCreate(IInspectable *panel, qor::SurfaceFrameSource &source) {
    // Read before the presenter's lock is taken: the surface lock comes first.
    const std::int32_t devicePixelType = source.frame().pixelType;
    std::lock_guard guard(gPresenterMutex);
    if (gPresenter)
        return false;
    std::unique_ptr<D3DSurfacePresenter> p;
    try {
        p = std::make_unique<D3DSurfacePresenter>();
        p->panel = panel;
        p->source = &source;
        // A device buffer left at another type by an earlier presenter is taken as it is.
        if (d3dFormatOfPixelType(devicePixelType) != DXGI_FORMAT_UNKNOWN)
            p->texturePixelType = p->lastAppPixelType = devicePixelType;
        d3dPresenterCreateResources(*p);
    } catch (const ThreadExitException &) {
        throw;
    } catch (const rt::PlatformException &) {
        // The pointer is declared outside the try block so that a half-built presenter can be
        // released here; it is still null if the allocation itself failed.
        if (p)
            d3dPresenterRelease(*p);
        errorRecord(kSurfaceDevice, kErrorPlatformFailure);
        return false;
    } catch (const std::bad_alloc &) {
        if (p)
            d3dPresenterRelease(*p);
        errorRecord(kSurfaceDevice, kErrorPlatformFailure);
        return false;
    }
    // Published only when fully built, so the other entry points do not see a presenter whose
    // creation failed.
    gPresenter = p.release();
    return true;
}

void d3dPresenterDestroy() {
    std::lock_guard guard(gPresenterMutex);
    // Cleared before the release, so a present further up this thread's stack notices on return
    // from its blit that its presenter is gone.
    D3DSurfacePresenter *p = std::exchange(gPresenter, nullptr);
    if (!p)
        return;
    d3dPresenterRelease(*p);
    if (gPresenting) {
        gDoomed = p; // its own present is still on the stack
        return;
    }
    delete p;
}

bool d3dPresenterExists() {
    std::lock_guard guard(gPresenterMutex);
    return gPresenter != nullptr;
}

// The lock covers only the reading of the pointer, which stays usable until d3dPresenterDestroy is
// called.
D3DSurfacePresenter *d3dPresenterGet() {
    std::lock_guard guard(gPresenterMutex);
    return gPresenter;
}

// True means that nothing failed, not that a frame was shown: a missing presenter, an empty window
// and a nested call all return true. Nested calls happen when application code inside the blit
// presents again on this thread, which the recursive mutex lets through.
bool d3dPresenterPresent() {
    std::lock_guard guard(gPresenterMutex);
    D3DSurfacePresenter *p = gPresenter;
    if (!p || gPresenting)
        return true;
    gPresenting = true;
    // Runs on each way out, exceptions included. It is declared after the mutex guard and outside
    // the try block, so the presenter's lock has been left before a doomed presenter is deleted,
    // and the mutex is still held while that happens.
    struct End {
        ~End() {
            gPresenting = false;
            delete std::exchange(gDoomed, nullptr);
        }
    } end;
    try {
        CriticalSectionGuard lock(p->lock);
        presentLocked(*p);
    } catch (const ThreadExitException &) {
        throw;
    } catch (const rt::PlatformException &) {
        errorRecord(kSurfaceDevice, kErrorPlatformFailure);
        return false;
    } catch (const std::bad_alloc &) {
        errorRecord(kSurfaceDevice, kErrorPlatformFailure);
        return false;
    }
    return true;
}

void surfaceRendererTrim() {
    std::lock_guard guard(gPresenterMutex);
    D3DSurfacePresenter *p = gPresenter;
    if (!p || !p->context)
        return;
    CriticalSectionGuard lock(p->lock);
    p->context->OMSetRenderTargets(0, nullptr, nullptr);
    // Between presents the bindings can be dropped without loss: presentLocked binds the target,
    // viewport, buffers, shaders and texture again for each frame, and the objects themselves stay
    // with the presenter.
    p->context->ClearState();
    p->context->Flush();
}
