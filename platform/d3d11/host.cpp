/*
 * Keeps one process-wide record of what the display stack may do and has done, behind a single
 * mutex. The d3d11sw half asks for abilities and injected failures and notes calls and
 * descriptions; the d3d11host half sets those abilities and reads the notes back as copies. Frames
 * from appendFrame and presentAgain meet in logFrame, which runs the panel's overlay, then numbers
 * and stores the frame, then calls the sink. Both callbacks run with the mutex released, since it
 * is not recursive and they may call back in.
 */
#include "platform/d3d11/host.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "platform/d3d11/state.h"

namespace d3d11sw {
namespace {

struct Injection {
    HRESULT result;
    int skip;
    int times;
};

struct State {
    std::mutex mutex; // guards every field
    D3D_FEATURE_LEVEL maxLevel = D3D_FEATURE_LEVEL_11_1;
    std::set<DXGI_FORMAT> formats;
    UINT pitchAlignment = 0;
    std::array<std::uint64_t, static_cast<int>(d3d11host::Call::Count)> counts{};
    std::array<std::vector<Injection>, static_cast<int>(d3d11host::Call::Count)> injections;
    std::uint64_t unbinds = 0;
    d3d11host::LevelRequest levels;
    D3D11_TEXTURE2D_DESC texture{};
    D3D11_SAMPLER_DESC sampler{};
    DXGI_SWAP_CHAIN_DESC1 swapChain{};
    UINT latency = 0;
    std::vector<std::string> misuses;
    std::deque<d3d11host::Frame> frames;
    std::size_t capacity = 16;
    // Left out of defaults(), so frame numbers go on rising across a reset.
    std::uint64_t sequence = 0;
    std::function<void(const d3d11host::Frame &)> sink;
    // Per panel: its overlay, and the last frame presented on it as it was presented (before the overlay).
    std::map<std::uint64_t, std::function<void(d3d11host::Frame &)>> overlays;
    std::map<std::uint64_t, d3d11host::Frame> lastPresented;

    // Takes no lock: reset() already holds the mutex, and the constructor runs before another
    // thread can reach the object. Fields are set one by one because a State, holding a mutex,
    // cannot be assigned.
    void defaults() {
        maxLevel = D3D_FEATURE_LEVEL_11_1;
        formats = {DXGI_FORMAT_B4G4R4A4_UNORM, DXGI_FORMAT_B5G6R5_UNORM,   DXGI_FORMAT_B5G5R5A1_UNORM,
                   DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM};
        pitchAlignment = 0;
        counts.fill(0);
        for (auto &list : injections)
            list.clear();
        unbinds = 0;
        levels = {};
        texture = {};
        sampler = {};
        swapChain = {};
        latency = 0;
        misuses.clear();
        frames.clear();
        capacity = 16;
        sink = nullptr;
        overlays.clear();
        lastPresented.clear();
    }
    State() { defaults(); }
};

State &state() {
    static State s;
    return s;
}

// Outside State, so reset() does not restart it and an object made afterwards cannot share an id
// with one still alive.
std::atomic<std::uint64_t> objectIds{0};

} // namespace

HRESULT enter(d3d11host::Call call) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    int i = static_cast<int>(call);
    // Counted before the injections are tried, so callCount() includes calls that are made to
    // fail.
    ++s.counts[i];
    auto &list = s.injections[i];
    // Entries are tried in the order failCall() added them. One with skip 1 and times 2 lets the
    // first call pass, fails the second and third and is then erased. An entry still skipping
    // hands the same call on to the next, while a firing one ends the search, so entries behind it
    // keep their skips.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        HRESULT hr = it->result;
        if (--it->times <= 0)
            list.erase(it);
        return hr;
    }
    return S_OK;
}

void misuse(std::string what) {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.misuses.push_back(std::move(what));
}

D3D_FEATURE_LEVEL maxFeatureLevel() {
    std::lock_guard lock(state().mutex);
    return state().maxLevel;
}
bool textureFormatSupported(DXGI_FORMAT format) {
    std::lock_guard lock(state().mutex);
    return state().formats.count(format) != 0;
}
UINT mapPitchAlignment() {
    std::lock_guard lock(state().mutex);
    return state().pitchAlignment;
}
void noteLevelRequest(const D3D_FEATURE_LEVEL *levels, UINT count) {
    std::lock_guard lock(state().mutex);
    state().levels.hadList = levels != nullptr;
    // With a null list both ends are null, so the range is empty and count is not used.
    state().levels.levels.assign(levels, levels ? levels + count : levels);
}
void noteTexture2D(const D3D11_TEXTURE2D_DESC &desc) {
    std::lock_guard lock(state().mutex);
    state().texture = desc;
}
void noteSampler(const D3D11_SAMPLER_DESC &desc) {
    std::lock_guard lock(state().mutex);
    state().sampler = desc;
}
void noteSwapChain(const DXGI_SWAP_CHAIN_DESC1 &desc) {
    std::lock_guard lock(state().mutex);
    state().swapChain = desc;
}
void noteFrameLatency(UINT frames) {
    std::lock_guard lock(state().mutex);
    state().latency = frames;
}
void noteUnbind() {
    std::lock_guard lock(state().mutex);
    ++state().unbinds;
}
// fetch_add returns the old value, so the first id is 1 and 0 stays free to mean none. Relaxed
// order is enough, as only uniqueness matters.
std::uint64_t nextObjectId() { return objectIds.fetch_add(1, std::memory_order_relaxed) + 1; }

namespace {

// Logs a frame and hands it to the sink; `presented` frames are kept as their panel's last before its overlay runs.
void logFrame(d3d11host::Frame frame, bool presented) {
    State &s = state();
    std::function<void(d3d11host::Frame &)> overlay;
    if (frame.panel != 0) {
        std::lock_guard lock(s.mutex);
        if (presented)
            s.lastPresented[frame.panel] = frame;
        // The function is copied so that setOverlay() may replace it while this copy runs; an
        // overlay just removed can therefore still be applied to a frame already on its way.
        if (auto it = s.overlays.find(frame.panel); it != s.overlays.end())
            overlay = it->second;
    }
    // The overlay runs unlocked: it takes locks of its own, and its owner may ask the host meanwhile.
    if (overlay)
        overlay(frame);
    std::function<void(const d3d11host::Frame &)> sink;
    {
        std::lock_guard lock(s.mutex);
        // Numbered only now, under the lock that also stores the frame, so the log stays in
        // sequence order even if overlays on two threads finish out of turn.
        frame.sequence = ++s.sequence;
        sink = s.sink;
        // With a capacity of 0 the loop's condition would hold even for an empty deque, so storing
        // is skipped; the frame still gets its number and reaches the sink.
        if (s.capacity > 0) {
            while (s.frames.size() >= s.capacity)
                s.frames.pop_front();
            s.frames.push_back(frame);
        }
    }
    // The sink runs unlocked so it may query the host.
    if (sink)
        sink(frame);
}

} // namespace

void appendFrame(d3d11host::Frame frame) { logFrame(std::move(frame), true); }

} // namespace d3d11sw

namespace d3d11host {

using d3d11sw::state;

void reset() {
    std::lock_guard lock(state().mutex);
    state().defaults();
}
void setMaxFeatureLevel(D3D_FEATURE_LEVEL level) {
    std::lock_guard lock(state().mutex);
    state().maxLevel = level;
}
void setTextureFormatSupported(DXGI_FORMAT format, bool supported) {
    std::lock_guard lock(state().mutex);
    if (supported)
        state().formats.insert(format);
    else
        state().formats.erase(format);
}
void setMapPitchAlignment(UINT bytes) {
    std::lock_guard lock(state().mutex);
    state().pitchAlignment = bytes;
}
void failCall(Call call, HRESULT result, int skip, int times) {
    std::lock_guard lock(state().mutex);
    state().injections[static_cast<int>(call)].push_back({result, skip, times});
}
std::uint64_t callCount(Call call) {
    std::lock_guard lock(state().mutex);
    return state().counts[static_cast<int>(call)];
}
std::uint64_t unbindCount() {
    std::lock_guard lock(state().mutex);
    return state().unbinds;
}
LevelRequest lastLevelRequest() {
    std::lock_guard lock(state().mutex);
    return state().levels;
}
D3D11_TEXTURE2D_DESC lastTexture2DDesc() {
    std::lock_guard lock(state().mutex);
    return state().texture;
}
D3D11_SAMPLER_DESC lastSamplerDesc() {
    std::lock_guard lock(state().mutex);
    return state().sampler;
}
DXGI_SWAP_CHAIN_DESC1 lastSwapChainDesc() {
    std::lock_guard lock(state().mutex);
    return state().swapChain;
}
UINT lastMaximumFrameLatency() {
    std::lock_guard lock(state().mutex);
    return state().latency;
}
std::vector<std::string> misuses() {
    std::lock_guard lock(state().mutex);
    return state().misuses;
}
std::vector<Frame> frames() {
    std::lock_guard lock(state().mutex);
    return {state().frames.begin(), state().frames.end()};
}
void setOverlay(std::uint64_t panel, std::function<void(Frame &)> overlay) {
    std::lock_guard lock(state().mutex);
    if (overlay)
        state().overlays[panel] = std::move(overlay);
    else
        state().overlays.erase(panel);
}

bool presentAgain(std::uint64_t panel, UINT width, UINT height) {
    if (panel == 0)
        return false;
    Frame frame;
    {
        std::lock_guard lock(state().mutex);
        if (auto it = state().lastPresented.find(panel); it != state().lastPresented.end())
            frame = it->second;
    }
    // An empty bgra means there is no stored picture to repeat. The given size serves just the
    // black frame; a stored one goes out at its own size.
    if (frame.bgra.empty()) {
        if (width == 0 || height == 0)
            return false;
        frame.panel = panel;
        frame.width = width;
        frame.height = height;
        // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
        frame.bgra.assign(static_cast<std::size_t>(width) * height * 4, 0);
        // Byte 3 of each pixel is alpha, so a 2 x 1 frame gets 0xFF at bytes 3 and 7 and is opaque
        // black.
        for (std::size_t i = 3; i < frame.bgra.size(); i += 4)
            frame.bgra[i] = 0xFF;
    }
    d3d11sw::logFrame(std::move(frame), false);
    return true;
}

void setFrameLogCapacity(std::size_t count) {
    std::lock_guard lock(state().mutex);
    state().capacity = count;
    // Trims at once, oldest first: going from 16 stored frames to a capacity of 4 drops 12.
    while (state().frames.size() > count)
        state().frames.pop_front();
}
void setFrameSink(std::function<void(const Frame &)> sink) {
    std::lock_guard lock(state().mutex);
    state().sink = std::move(sink);
}

// Both functions hold a pointer to this queue, so it must outlive each panel given them. The deque
// has no lock, so posting and pumping belong on one thread.
PanelThread ManualUIQueue::thread() {
    return {[this](std::function<void()> work) {
                work_.push_back(std::move(work));
                return true;
            },
            [this] { return pumping_; }};
}

int ManualUIQueue::pump() {
    int ran = 0;
    pumping_ = true;
    while (!work_.empty()) {
        // Taken off the queue before it runs, so work that asks for pending() is not counted
        // itself. Work that keeps posting more keeps the loop going.
        auto work = std::move(work_.front());
        work_.pop_front();
        work();
        ++ran;
    }
    pumping_ = false;
    return ran;
}

std::string standardShaderBlob(bool vertex) {
    if (vertex)
        return "qor-shader 1\nstage vertex\ninput POSITION float3\ninput TEXCOORD float2\n"
               "position row-vector times cb0 matrix 1\noutput TEXCOORD\n";
    return "qor-shader 1\nstage pixel\nsample t0 s0 TEXCOORD\n";
}

} // namespace d3d11host
