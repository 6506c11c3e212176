// The flip-sequential swap chain and the panel that shows it. Every Present logs the back buffer as a frame and
// then poisons it: in the flip model what the next frame finds there is not the last frame.
#include "platform/d3d11/objects.h"

#include <cmath>
#include <mutex>
#include <set>

#include "platform/d3d11/raster.h"

namespace d3d11sw {

using d3d11host::Call;

namespace {
std::mutex gPanelsMutex;
// Keyed by address, so a pointer can be looked up without touching what it points at. The address
// recorded must be the same one that callers later pass as IInspectable.
std::set<const void *> gPanels; // guarded by gPanelsMutex
} // namespace

void panelLive(const void *panel, bool live) {
    std::lock_guard lock(gPanelsMutex);
    if (live)
        gPanels.insert(panel);
    else
        gPanels.erase(panel);
}

bool panelIsLive(const void *panel) {
    std::lock_guard lock(gPanelsMutex);
    return gPanels.count(panel) != 0;
}

// One texture stands for the whole chain, whatever buffer count the description asks for. The row
// size passed on assumes four bytes a pixel.
SwapChain::SwapChain(const DXGI_SWAP_CHAIN_DESC1 &desc, IUnknown *device)
    : id(nextObjectId()), desc_(desc), device_(device) {
    D3D11_TEXTURE2D_DESC t{};
    t.Width = desc.Width;
    t.Height = desc.Height;
    t.MipLevels = 1;
    t.ArraySize = 1;
    t.Format = desc.Format;
    t.SampleDesc = {1, 0};
    t.Usage = D3D11_USAGE_DEFAULT;
    t.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    back_ = rt::ComPtr<Texture>::attach(new Texture(t, desc.Width * 4));
}

HRESULT SwapChain::GetParent(REFIID, void **parent) {
    if (parent)
        *parent = nullptr;
    return E_NOINTERFACE;
}

// Clears the output before the index check, so a caller asking for another buffer gets null with
// the error. On success the reference comes from QueryInterface and is the caller's to release.
HRESULT SwapChain::GetBuffer(UINT buffer, REFIID iid, void **surface) {
    if (!surface)
        return E_POINTER;
    *surface = nullptr;
    if (buffer != 0)
        return DXGI_ERROR_INVALID_CALL;
    return back_->QueryInterface(iid, surface);
}

// An injected failure or an interval above 4 returns before the back buffer is touched, so its
// content is still there for another try. The flags are ignored.
HRESULT SwapChain::Present(UINT syncInterval, UINT) {
    if (HRESULT hr = enter(Call::Present); FAILED(hr))
        return hr;
    if (syncInterval > 4)
        return DXGI_ERROR_INVALID_CALL;
    d3d11host::Frame frame;
    frame.swapChain = id;
    // Pairs with the release stores in SetSwapChain, which may run on the UI thread while another
    // thread presents. A chain taken off its panel reads 0 here.
    frame.panel = panel.load(std::memory_order_acquire);
    frame.syncInterval = syncInterval;
    frame.width = desc_.Width;
    frame.height = desc_.Height;
    frame.bgra.resize(static_cast<std::size_t>(desc_.Width) * desc_.Height * 4);
    // Copied row by row because the texture's pitch may be larger than a row, while the frame is
    // packed: at a width of 100 each row takes exactly 400 bytes.
    for (UINT y = 0; y < desc_.Height; ++y)
        std::memcpy(frame.bgra.data() + static_cast<std::size_t>(y) * desc_.Width * 4,
                    back_->bytes.data() + static_cast<std::size_t>(y) * back_->rowPitch, desc_.Width * 4u);
    // Must follow the copy above, or the logged frame would hold the poison instead of the
    // picture.
    std::fill(back_->bytes.begin(), back_->bytes.end(), kPoison);
    appendFrame(std::move(frame));
    return S_OK;
}

namespace {

// A thin front for the panel's work queue. It holds a reference to the panel, so the panel
// outlives any dispatcher still in a client's hands.
class Dispatcher final : public ICoreDispatcher, Counted<ICoreDispatcher> {
public:
    QOR_D3D11_COUNTED
    explicit Dispatcher(rt::ComPtr<Panel> panel) : panel_(std::move(panel)) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out, {{IInspectable::kIid, this}, {ICoreDispatcher::kIid, this}});
    }
    HRESULT GetIids(std::uint32_t *count, IID **iids) override {
        if (!count || !iids)
            return E_POINTER;
        *count = 0;
        *iids = nullptr;
        return S_OK;
    }
    HRESULT GetRuntimeClassName(HSTRING *name) override {
        static constexpr char16_t kName[] = u"Windows.UI.Core.CoreDispatcher";
        // The size in bytes halved gives UTF-16 units, less one for the terminator: 62 / 2 - 1 =
        // 30 characters.
        return WindowsCreateString(kName, sizeof kName / 2 - 1, name);
    }
    HRESULT GetTrustLevel(TrustLevel *level) override {
        *level = BaseTrust;
        return S_OK;
    }
    // The priority is ignored. The closure carries its own reference to the handler, so the caller
    // may release its own as soon as this returns. A panel that refuses the work yields
    // RO_E_CLOSED, and the handler is then dropped with the closure.
    HRESULT RunAsync(CoreDispatcherPriority, IDispatchedHandler *handler) override {
        if (!handler)
            return E_INVALIDARG;
        rt::ComPtr<IDispatchedHandler> held(handler);
        // A handler's failure on the UI thread goes nowhere: no one waits for it.
        return panel_->post([held] { held->Invoke(); }) ? S_OK : RO_E_CLOSED;
    }

private:
    rt::ComPtr<Panel> panel_;
};

} // namespace

// The array is allocated with CoTaskMemAlloc, so the caller frees it with CoTaskMemFree.
HRESULT Panel::GetIids(std::uint32_t *count, IID **iids) {
    if (!count || !iids)
        return E_POINTER;
    *iids = static_cast<IID *>(CoTaskMemAlloc(sizeof(IID)));
    if (!*iids)
        return E_OUTOFMEMORY;
    (*iids)[0] = IDependencyObject::kIid;
    *count = 1;
    return S_OK;
}

HRESULT Panel::GetRuntimeClassName(HSTRING *name) {
    static constexpr char16_t kName[] = u"Windows.UI.Xaml.Controls.SwapChainBackgroundPanel";
    return WindowsCreateString(kName, sizeof kName / 2 - 1, name);
}

HRESULT Panel::GetTrustLevel(TrustLevel *level) {
    if (!level)
        return E_POINTER;
    *level = BaseTrust;
    return S_OK;
}

// Makes a new dispatcher on each call and hands its reference to the caller. Two calls give
// different pointers that post to the same panel, so pointers must not be compared to tell panels
// apart.
HRESULT Panel::get_Dispatcher(ICoreDispatcher **dispatcher) {
    if (!dispatcher)
        return E_POINTER;
    *dispatcher = new Dispatcher(rt::ComPtr<Panel>(this));
    return S_OK;
}

// Shows a chain on the panel, or takes the present one off when given null. The checks come before
// any change, so a failed call leaves the old chain shown.
HRESULT Panel::SetSwapChain(IDXGISwapChain1 *swapChain) {
    if (HRESULT hr = enter(Call::SetSwapChain); FAILED(hr))
        return hr;
    // A panel created without a thread test counts as being off its UI thread, so the call is
    // refused.
    if (!thread_.onUIThread || !thread_.onUIThread()) {
        misuse("SetSwapChain off the panel's UI thread");
        return RPC_E_WRONG_THREAD;
    }
    // The cast singles out this library's own chains, whose panel field is needed below. A foreign
    // implementation is refused, while null passes as a request to detach.
    auto *chain = swapChain ? dynamic_cast<SwapChain *>(swapChain) : nullptr;
    if (swapChain && !chain)
        return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    // The old chain is cleared before the assignment below, which may drop its last reference.
    // Clearing before storing the new id also makes setting the same chain twice work: its panel
    // goes to 0 and then back to this id.
    if (auto *old = shown_ ? dynamic_cast<SwapChain *>(shown_.get()) : nullptr)
        old->panel.store(0, std::memory_order_release);
    shown_ = swapChain;
    if (chain)
        chain->panel.store(id, std::memory_order_release);
    return S_OK;
}

// Reads the id under the lock, since SetSwapChain could otherwise release the chain in between. 0
// means that no chain is shown.
std::uint64_t Panel::shownSwapChain() {
    std::lock_guard lock(mutex_);
    auto *chain = shown_ ? dynamic_cast<SwapChain *>(shown_.get()) : nullptr;
    return chain ? chain->id : 0;
}

} // namespace d3d11sw

namespace d3d11host {

rt::ComPtr<IInspectable> createPanel(PanelThread thread) {
    auto *panel = new d3d11sw::Panel(std::move(thread));
    return rt::ComPtr<IInspectable>::attach(static_cast<IDependencyObject *>(panel));
}

namespace {
// The dynamic cast reads the object itself, so the pointer must be null or a live object. Where
// that is in doubt, ask isPanel first.
d3d11sw::Panel *panelOf(IInspectable *object) { return object ? dynamic_cast<d3d11sw::Panel *>(object) : nullptr; }
} // namespace

std::uint64_t panelId(IInspectable *panel) {
    auto *p = panelOf(panel);
    return p ? p->id : 0;
}
std::uint64_t panelSwapChain(IInspectable *panel) {
    auto *p = panelOf(panel);
    return p ? p->shownSwapChain() : 0;
}
// Compares the address alone, so even a pointer to something that is not a COM object can be asked
// about.
bool isPanel(IInspectable *object) { return d3d11sw::panelIsLive(object); }

// Draws a tightly packed B8G8R8A8 image over a whole window-sized frame, stretched to fit and
// turned, and logs it for the panel. Returns false without logging when the pointer is no live
// panel, the image is null or a size is zero.
bool presentImage(IInspectable *panel, const std::uint8_t *bgra, UINT width, UINT height, UINT windowWidth,
                  UINT windowHeight, int rotation) {
    // The order matters: panelId casts the object, so it runs only once the address is known to be
    // a live panel's.
    const std::uint64_t id = isPanel(panel) ? panelId(panel) : 0;
    if (id == 0 || bgra == nullptr || width == 0 || height == 0 || windowWidth == 0 || windowHeight == 0)
        return false;
    // The presenter's quad (position, texture coordinates), its two triangles and its turn: a row vector times the
    // rotation matrix, with the angle in single precision as the presenter computes it.
    static const float kQuad[4][5] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
    // Both run clockwise on screen, bottom left, top left, top right for the first, and turning
    // keeps that order, so neither is culled.
    static const int kTriangles[2][3] = {{0, 1, 2}, {0, 2, 3}};
    float angle = 0.0f;
    // Any other value, 0 included, leaves the angle at 0 and the image upright. 270 is expressed
    // as a quarter turn the other way.
    if (rotation == 90)
        angle = static_cast<float>(M_PI / 2);
    else if (rotation == 180)
        angle = static_cast<float>(M_PI);
    else if (rotation == 270)
        angle = static_cast<float>(-M_PI / 2);
    const float c = std::cos(angle), s = std::sin(angle);
    Frame frame;
    frame.panel = id;
    frame.width = windowWidth;
    frame.height = windowHeight;
    frame.bgra.assign(static_cast<std::size_t>(windowWidth) * windowHeight * 4, 0);
    const d3d11sw::TextureView texture{bgra, width, height, width * 4, DXGI_FORMAT_B8G8R8A8_UNORM};
    // Points into the frame's own pixels, so the frame must not be resized or moved until both
    // triangles are drawn.
    const d3d11sw::TargetView target{frame.bgra.data(), windowWidth, windowHeight, windowWidth * 4};
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(windowWidth), static_cast<float>(windowHeight), 0, 1};
    for (const auto &triangle : kTriangles) {
        d3d11sw::ClipVertex v[3];
        for (int k = 0; k < 3; ++k) {
            const float *in = kQuad[triangle[k]];
            // At 90 degrees c is about 0 and s is 1, so the image's top left corner (-1, 1) goes
            // to (-1, -1), the bottom left: a counter-clockwise quarter turn.
            v[k] = {in[0] * c + in[1] * -s, in[0] * s + in[1] * c, in[2], 1.0f, in[3], in[4]};
        }
        d3d11sw::drawTriangle(target, viewport, v, texture);
    }
    d3d11sw::appendFrame(std::move(frame));
    return true;
}

// Gives 0 for null and for a chain that is not this library's own, the same value that
// panelSwapChain gives for an empty panel.
std::uint64_t swapChainId(IDXGISwapChain1 *swapChain) {
    auto *chain = swapChain ? dynamic_cast<d3d11sw::SwapChain *>(swapChain) : nullptr;
    return chain ? chain->id : 0;
}

} // namespace d3d11host
