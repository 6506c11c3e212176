// The host's view of the software display stack (front end and tests; the runtime never includes this): the
// adapter's abilities, failure injection per call, call counts, the frames every Present appends, and the
// panel objects that the front end hands to the runtime.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/rt/com_ptr.h"

namespace d3d11host {

enum class Call : int {
    CreateDevice,
    CreateBuffer,
    CreateTexture2D,
    CreateShaderResourceView,
    CreateRenderTargetView,
    CreateSamplerState,
    CreateVertexShader,
    CreatePixelShader,
    CreateInputLayout,
    CheckFormatSupport,
    CreateSwapChain,
    Map,
    Present,
    SetSwapChain,
    SetMaximumFrameLatency,
    UpdateSubresource,
    DrawIndexed,
    OMSetRenderTargets,
    ClearState,
    Flush,
    Count
};

// Back to defaults: an 11_1 adapter with all six texture formats, tight map pitches, no injected failures,
// counters at zero, an empty frame log keeping 16 frames, no sink.
void reset();

void setMaxFeatureLevel(D3D_FEATURE_LEVEL level);
void setTextureFormatSupported(DXGI_FORMAT format, bool supported);
// Row pitch that Map reports for textures: the row rounded up to this many bytes (0 or 1: tight).
void setMapPitchAlignment(UINT bytes);

// The next `times` calls of `call` after `skip` successful ones fail with `result` (void calls ignore it).
void failCall(Call call, HRESULT result, int skip = 0, int times = 1);
std::uint64_t callCount(Call call);
// OMSetRenderTargets calls that bound no view.
std::uint64_t unbindCount();

// The feature-level list given to the last D3D11CreateDevice; hadList false when none was passed.
struct LevelRequest {
    bool hadList = false;
    std::vector<D3D_FEATURE_LEVEL> levels;
};
LevelRequest lastLevelRequest();
D3D11_TEXTURE2D_DESC lastTexture2DDesc();
D3D11_SAMPLER_DESC lastSamplerDesc();
DXGI_SWAP_CHAIN_DESC1 lastSwapChainDesc();
UINT lastMaximumFrameLatency();

// Calls made the wrong way (a null resource, a context used by two threads at once, SetSwapChain off the UI
// thread, a draw with an incomplete pipeline); each is also described in words.
std::vector<std::string> misuses();

struct Frame {
    std::uint64_t sequence = 0;  // 1, 2, ... over the process
    std::uint64_t swapChain = 0; // id of the presenting swap chain
    std::uint64_t panel = 0;     // id of the panel showing it at the present, 0 when on none
    UINT syncInterval = 0;
    UINT width = 0, height = 0;
    std::vector<std::uint8_t> bgra; // width * 4 bytes per row, top row first
};
std::vector<Frame> frames();
void setFrameLogCapacity(std::size_t frames);
// Called on the presenting thread with each frame, after it is logged.
void setFrameSink(std::function<void(const Frame &)> sink);

// A picture laid over every frame shown on a panel (a video the front end plays over the application): the overlay
// changes each frame presented on that panel before the frame is logged, on the presenting thread, with no lock of
// the stand-in held. Null takes it away. One overlay per panel.
void setOverlay(std::uint64_t panel, std::function<void(Frame &)> overlay);
// Shows the last frame presented on the panel again, as it was presented (a black frame of width x height when
// there is none yet), through the panel's overlay: the front end's frame for each new picture of a video. False
// (nothing logged) when the panel is 0 or a size is 0.
bool presentAgain(std::uint64_t panel, UINT width, UINT height);

// A panel: its dispatcher posts work through `post`; `onUIThread` says whether the caller is its UI thread.
struct PanelThread {
    std::function<bool(std::function<void()>)> post;
    std::function<bool()> onUIThread;
};
rt::ComPtr<IInspectable> createPanel(PanelThread thread);
std::uint64_t panelId(IInspectable *panel);
// Whether the pointer is a panel of the stand-in that is alive (the IInspectable createPanel gave); any pointer may be
// asked, it is never touched.
bool isPanel(IInspectable *object);
// Id of the swap chain the panel shows, 0 for none.
std::uint64_t panelSwapChain(IInspectable *panel);
std::uint64_t swapChainId(IDXGISwapChain1 *swapChain);

// A UI thread for tests: work queues until the test pumps it, and the pumping thread is the UI thread.
class ManualUIQueue {
public:
    PanelThread thread();
    // Runs what is queued (and what that queues); returns how many ran.
    int pump();
    std::size_t pending() const { return work_.size(); }

private:
    std::deque<std::function<void()>> work_;
    bool pumping_ = false;
};

// Shows an image on a panel the way the presenter shows the device buffer: the image (width x height, B8G8R8A8
// rows top first) is drawn as the presenter's quad, turned by `rotation` degrees (0, 90, 180, 270) and stretched
// over a frame of windowWidth x windowHeight, which joins the frame log as shown on that panel (swap chain 0). The
// package's EGL library presents its window surfaces through this. False (nothing logged) when the panel is not one
// of the stand-in's panels, or a size is 0 or the image is short.
bool presentImage(IInspectable *panel, const std::uint8_t *bgra, UINT width, UINT height, UINT windowWidth,
                  UINT windowHeight, int rotation);

// The stand-in's shader files, as the build writes them into packages.
std::string standardShaderBlob(bool vertex);

} // namespace d3d11host
