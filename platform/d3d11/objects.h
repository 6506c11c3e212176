// The concrete objects of the software display stack, shared between the device, the swap chain and the panel.
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3d11/panel.h"
#include "platform/d3d11/state.h"
#include "platform/rt/com_ptr.h"

namespace d3d11sw {

// Reference counting and interface lookup for objects whose interfaces all derive from IUnknown; `Primary`
// stands for IUnknown.
template <class Primary> class Counted {
public:
    // release() deletes through a Counted pointer, so this has to be virtual for the derived
    // object's members to be destroyed.
    virtual ~Counted() = default;

protected:
    std::uint32_t addRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    std::uint32_t release() {
        // Acquire and release order makes writes by threads that have already let go visible to
        // the one that deletes. The count is kept in a local because refs_ is gone after the
        // delete.
        std::uint32_t left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    // Looks iid up in (iid, interface pointer) pairs; IUnknown answers with the first.
    HRESULT lookup(REFIID iid, void **out, std::initializer_list<std::pair<IID, IUnknown *>> faces) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        for (const auto &face : faces) {
            // For IUnknown the test succeeds on the first pair, so each such query of an object
            // returns the same address, which COM uses to compare identity.
            if (face.first == iid || iid == IUnknown::kIid) {
                // The caller owns this reference and must Release it. The address goes out untyped
                // from an IUnknown pointer, so a face must be an interface that begins with its
                // IUnknown.
                face.second->AddRef();
                *out = face.second;
                return S_OK;
            }
        }
        return E_NOINTERFACE;
    }

private:
    // Starts at 1: the code that calls new owns that reference, and an AddRef on top of it without
    // a matching Release would leak the object.
    std::atomic<std::uint32_t> refs_{1};
};

// Counted is no base of the interfaces, so its methods cannot override their pure virtual AddRef
// and Release; these forward to it.
#define QOR_D3D11_COUNTED                                                                                              \
    std::uint32_t AddRef() override { return addRef(); }                                                               \
    std::uint32_t Release() override { return release(); }

// Counted is a private base, so outside code can change the count only by way of AddRef and
// Release. The contents start as ByteWidth zeros.
class Buffer final : public ID3D11Buffer, Counted<ID3D11Buffer> {
public:
    QOR_D3D11_COUNTED
    explicit Buffer(const D3D11_BUFFER_DESC &desc) : bytes(desc.ByteWidth), desc_(desc) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out,
                      {{ID3D11Buffer::kIid, this}, {ID3D11Resource::kIid, this}, {ID3D11DeviceChild::kIid, this}});
    }
    void GetDesc(D3D11_BUFFER_DESC *desc) override { *desc = desc_; }
    const D3D11_BUFFER_DESC &desc() const { return desc_; }
    std::vector<std::uint8_t> bytes;

private:
    D3D11_BUFFER_DESC desc_;
};

// Rows lie rowPitch bytes apart, which may be more than the pixels need: a pitch of 512 and a
// height of 3 give 1536 bytes, with row 2 at byte 1024. Step between rows by rowPitch, not by
// width. The memory starts out filled with kPoison.
class Texture final : public ID3D11Texture2D, Counted<ID3D11Texture2D> {
public:
    QOR_D3D11_COUNTED
    Texture(const D3D11_TEXTURE2D_DESC &desc, UINT rowPitch)
        : rowPitch(rowPitch), bytes(static_cast<std::size_t>(rowPitch) * desc.Height, kPoison), desc_(desc) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out,
                      {{ID3D11Texture2D::kIid, this}, {ID3D11Resource::kIid, this}, {ID3D11DeviceChild::kIid, this}});
    }
    void GetDesc(D3D11_TEXTURE2D_DESC *desc) override { *desc = desc_; }
    const D3D11_TEXTURE2D_DESC &desc() const { return desc_; }
    UINT rowPitch;
    std::vector<std::uint8_t> bytes;
    bool mapped = false;

private:
    D3D11_TEXTURE2D_DESC desc_;
};

template <class I> class ViewOf final : public I, Counted<I> {
public:
    std::uint32_t AddRef() override { return this->addRef(); }
    std::uint32_t Release() override { return this->release(); }
    explicit ViewOf(rt::ComPtr<Texture> texture) : texture(std::move(texture)) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return this->lookup(iid, out, {{I::kIid, this}, {ID3D11DeviceChild::kIid, this}});
    }
    // An owning pointer, so the texture lives at least as long as its view.
    rt::ComPtr<Texture> texture;
};
using ShaderResourceView = ViewOf<ID3D11ShaderResourceView>;
using RenderTargetView = ViewOf<ID3D11RenderTargetView>;

template <class I> class Simple final : public I, Counted<I> {
public:
    std::uint32_t AddRef() override { return this->addRef(); }
    std::uint32_t Release() override { return this->release(); }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return this->lookup(iid, out, {{I::kIid, this}, {ID3D11DeviceChild::kIid, this}});
    }
    D3D11_SAMPLER_DESC sampler{};
    UINT matrixIndex = 0; // vertex stage: which 4x4 matrix of constant buffer 0 moves the positions
};
using SamplerState = Simple<ID3D11SamplerState>;
using VertexShader = Simple<ID3D11VertexShader>;
using PixelShader = Simple<ID3D11PixelShader>;
using InputLayout = Simple<ID3D11InputLayout>;

// The shader files: a text header naming the stage and the fixed work it stands for.
struct ShaderBlob {
    bool vertex = false;
    UINT matrixIndex = 0;
};
bool parseShaderBlob(const void *bytes, std::size_t length, ShaderBlob *out);

class SwapChain;

// The panels alive, by their IInspectable address, so the host can tell a panel from any other pointer without
// touching it.
void panelLive(const void *panel, bool live);
bool panelIsLive(const void *panel);

class Panel final : public IDependencyObject, public ISwapChainBackgroundPanelNative, Counted<IDependencyObject> {
public:
    // Panel inherits AddRef and Release from two interfaces; this single pair overrides both, so
    // either pointer works on the same count.
    QOR_D3D11_COUNTED
    explicit Panel(d3d11host::PanelThread thread) : id(nextObjectId()), thread_(std::move(thread)) {
        // A void pointer is not adjusted later, so the address must be that of the IInspectable
        // inside IDependencyObject, by the same casts here and in the destructor; the
        // ISwapChainBackgroundPanelNative part lies at another address.
        panelLive(static_cast<IInspectable *>(static_cast<IDependencyObject *>(this)), true);
    }
    ~Panel() { panelLive(static_cast<IInspectable *>(static_cast<IDependencyObject *>(this)), false); }
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out,
                      {{IInspectable::kIid, static_cast<IDependencyObject *>(this)},
                       {IDependencyObject::kIid, static_cast<IDependencyObject *>(this)},
                       {ISwapChainBackgroundPanelNative::kIid, static_cast<ISwapChainBackgroundPanelNative *>(this)}});
    }
    HRESULT GetIids(std::uint32_t *count, IID **iids) override;
    HRESULT GetRuntimeClassName(HSTRING *name) override;
    HRESULT GetTrustLevel(TrustLevel *level) override;
    HRESULT get_Dispatcher(ICoreDispatcher **dispatcher) override;
    HRESULT SetSwapChain(IDXGISwapChain1 *swapChain) override;

    // Calling an empty std::function throws, so a panel without a post function reports false
    // instead.
    bool post(std::function<void()> work) { return thread_.post && thread_.post(std::move(work)); }
    std::uint64_t shownSwapChain();

    const std::uint64_t id;

private:
    d3d11host::PanelThread thread_;
    std::mutex mutex_; // guards shown_
    // Keeps the shown swap chain alive. The way back, SwapChain::panel, is only an id, so the two
    // do not hold each other in a cycle.
    rt::ComPtr<IDXGISwapChain1> shown_;
};

class SwapChain final : public IDXGISwapChain1, Counted<IDXGISwapChain1> {
public:
    QOR_D3D11_COUNTED
    SwapChain(const DXGI_SWAP_CHAIN_DESC1 &desc, IUnknown *device);
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out, {{IDXGISwapChain1::kIid, this}, {IDXGIObject::kIid, this}});
    }
    HRESULT GetParent(REFIID iid, void **parent) override;
    HRESULT Present(UINT syncInterval, UINT flags) override;
    HRESULT GetBuffer(UINT buffer, REFIID iid, void **surface) override;
    HRESULT GetDesc1(DXGI_SWAP_CHAIN_DESC1 *desc) override {
        *desc = desc_;
        return S_OK;
    }
    const std::uint64_t id;
    std::atomic<std::uint64_t> panel{0}; // the panel showing this swap chain

private:
    DXGI_SWAP_CHAIN_DESC1 desc_;
    // An owning pointer, so the device cannot go away while the swap chain still exists.
    rt::ComPtr<IUnknown> device_;
    rt::ComPtr<Texture> back_;
};

} // namespace d3d11sw
