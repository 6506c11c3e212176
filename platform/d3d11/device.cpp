// The software device, its immediate context, and the DXGI adapter and factory above it.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/d3d11/objects.h"
#include "platform/d3d11/raster.h"

namespace d3d11sw {

using d3d11host::Call;

namespace {

// Implements the device, its context, and the adapter and factory reached from it, with drawing
// done on the calling thread. Calls that the host observes or can make fail pass through enter()
// near their start, before they change device state. The context's setters store bindings with
// little checking; DrawIndexed then tests the whole set, transforms each triangle's vertices and
// passes them to drawTriangle. Texture memory is shared between Map and drawing, with the mapped
// flag keeping the two apart. Size limits depend on the feature level chosen when the device was
// created: 16384 from 11_0, 8192 from 10_0, 4096 from 9_3 and 2048 below.
UINT largestTextureSide(D3D_FEATURE_LEVEL level) {
    if (level >= D3D_FEATURE_LEVEL_11_0)
        return 16384;
    if (level >= D3D_FEATURE_LEVEL_10_0)
        return 8192;
    if (level >= D3D_FEATURE_LEVEL_9_3)
        return 4096;
    return 2048;
}

// The context is single-threaded, as the real one is; overlapping use is reported rather than tolerated.
class UseGuard {
public:
    // Claims the flag with one atomic exchange, so of two overlapping guards only the first sees
    // false and becomes owner. The guard is not recursive: a context method that called another
    // guarded method would be reported too, even on the same thread.
    explicit UseGuard(std::atomic<bool> &busy) : busy_(busy), owner_(!busy.exchange(true, std::memory_order_acquire)) {
        if (!owner_)
            misuse("immediate context used by two threads at once");
    }
    // A guard that found the flag taken must leave it set, or it would end the first caller's
    // claim early.
    ~UseGuard() {
        if (owner_)
            busy_.store(false, std::memory_order_release);
    }

private:
    std::atomic<bool> &busy_;
    bool owner_;
};

// Gives null both for a null object and for one of a different class, so binding the wrong kind of
// object has the effect of binding nothing.
template <class T, class I> T *as(I *object) { return object ? dynamic_cast<T *>(object) : nullptr; }

// Keeps one binding of each kind, since the fixed pipeline reads slot 0 alone. Bindings last from
// draw to draw until they are replaced or ClearState drops them.
class Context final : public ID3D11DeviceContext1, Counted<ID3D11DeviceContext1> {
public:
    QOR_D3D11_COUNTED
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(
            iid, out,
            {{ID3D11DeviceContext1::kIid, this}, {ID3D11DeviceContext::kIid, this}, {ID3D11DeviceChild::kIid, this}});
    }

    // A call starting at slot 1 leaves the binding as it was, and later entries of a longer list
    // are ignored. When slot 0 is covered the array itself must not be null, though its first
    // entry may be; the resource and sampler setters below work the same way.
    void VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers) override {
        UseGuard g(busy_);
        if (start == 0 && count >= 1)
            cb0_ = as<Buffer>(buffers[0]);
    }
    void PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView *const *views) override {
        UseGuard g(busy_);
        if (start == 0 && count >= 1)
            srv0_ = as<ShaderResourceView>(views[0]);
    }
    void PSSetShader(ID3D11PixelShader *shader, void *const *, UINT) override {
        UseGuard g(busy_);
        ps_ = as<PixelShader>(shader);
    }
    void PSSetSamplers(UINT start, UINT count, ID3D11SamplerState *const *samplers) override {
        UseGuard g(busy_);
        if (start == 0 && count >= 1)
            sampler0_ = as<SamplerState>(samplers[0]);
    }
    void VSSetShader(ID3D11VertexShader *shader, void *const *, UINT) override {
        UseGuard g(busy_);
        vs_ = as<VertexShader>(shader);
    }
    void IASetInputLayout(ID3D11InputLayout *layout) override {
        UseGuard g(busy_);
        layout_ = as<InputLayout>(layout);
    }
    void IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer *const *buffers, const UINT *strides,
                            const UINT *offsets) override {
        UseGuard g(busy_);
        if (start == 0 && count >= 1) {
            vb_ = as<Buffer>(buffers[0]);
            // Missing strides become 0, which incomplete() later reports as having no vertex
            // buffer.
            vbStride_ = strides ? strides[0] : 0;
            vbOffset_ = offsets ? offsets[0] : 0;
        }
    }
    // The format is stored unchecked; a draw accepts only R16_UINT, and incomplete() makes that
    // test.
    void IASetIndexBuffer(ID3D11Buffer *buffer, DXGI_FORMAT format, UINT offset) override {
        UseGuard g(busy_);
        ib_ = as<Buffer>(buffer);
        ibFormat_ = format;
        ibOffset_ = offset;
    }
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override {
        UseGuard g(busy_);
        topology_ = topology;
    }
    // Here the array may be null. An empty list, a null first view and a view of a foreign class
    // all end as no target, and the host is told of the unbinding.
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView *const *views, void *) override {
        UseGuard g(busy_);
        enter(Call::OMSetRenderTargets);
        rtv_ = count >= 1 && views ? as<RenderTargetView>(views[0]) : nullptr;
        if (!rtv_)
            noteUnbind();
    }
    // Without a viewport the old numbers stay in viewport_, but hasViewport_ stops a draw from
    // using them.
    void RSSetViewports(UINT count, const D3D11_VIEWPORT *viewports) override {
        UseGuard g(busy_);
        hasViewport_ = count >= 1 && viewports;
        if (hasViewport_)
            viewport_ = viewports[0];
    }
    void UpdateSubresource(ID3D11Resource *resource, UINT, const D3D11_BOX *box, const void *data, UINT,
                           UINT) override {
        UseGuard g(busy_);
        enter(Call::UpdateSubresource);
        Buffer *buffer = as<Buffer>(resource);
        if (!buffer || !data || box || buffer->desc().Usage != D3D11_USAGE_DEFAULT) {
            misuse("UpdateSubresource needs a default-usage buffer, whole, with data");
            return;
        }
        // Copies as many bytes as the buffer holds, so data must be at least that long.
        std::memcpy(buffer->bytes.data(), data, buffer->bytes.size());
    }
    // The strides, offsets and index format are left alone: with no buffers bound they have no
    // effect, and binding a buffer sets them again. Dropping the target here does not call
    // noteUnbind, unlike OMSetRenderTargets.
    void ClearState() override {
        UseGuard g(busy_);
        enter(Call::ClearState);
        cb0_ = nullptr, srv0_ = nullptr, ps_ = nullptr, sampler0_ = nullptr, vs_ = nullptr, layout_ = nullptr;
        vb_ = nullptr, ib_ = nullptr, rtv_ = nullptr;
        topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
        hasViewport_ = false;
    }
    // Draws have finished by the time they return, so nothing is queued; the call only passes
    // through enter().
    void Flush() override {
        UseGuard g(busy_);
        enter(Call::Flush);
    }

    // Gives the caller the texture's own storage to write into, with no staging copy. That is why
    // the mapped flag blocks both a second Map and a draw until Unmap clears it.
    HRESULT Map(ID3D11Resource *resource, UINT subresource, D3D11_MAP type, UINT,
                D3D11_MAPPED_SUBRESOURCE *mapped) override {
        UseGuard g(busy_);
        // Runs before the texture is touched, so a failure from here leaves contents, pitch and
        // mapped flag unchanged.
        if (HRESULT hr = enter(Call::Map); FAILED(hr))
            return hr;
        Texture *texture = as<Texture>(resource);
        // The conditional yields a temporary whose life the reference extends, so d is valid even
        // without a texture; the test below still checks texture first.
        const auto &d = texture ? texture->desc() : D3D11_TEXTURE2D_DESC{};
        if (!texture || !mapped || subresource != 0 || type != D3D11_MAP_WRITE_DISCARD ||
            d.Usage != D3D11_USAGE_DYNAMIC || !(d.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) || texture->mapped) {
            misuse("Map needs an unmapped dynamic texture with CPU write access, subresource 0, write-discard");
            return E_INVALIDARG;
        }
        UINT row = d.Width * formatBytes(d.Format);
        UINT align = mapPitchAlignment();
        // Rounds the row up to the alignment: 100 pixels of 4 bytes are 400, and with an alignment
        // of 256 that gives (400 + 255) / 256 * 256 = 512. An alignment of 0 or 1 keeps the row
        // tight and avoids dividing by zero.
        UINT pitch = align > 1 ? (row + align - 1) / align * align : row;
        // Discarded contents are gone: the caller sees poison, not the last frame.
        texture->rowPitch = pitch;
        // The storage is sized for the new pitch, which can differ from the tight one set at
        // creation. rowPitch and bytes must change together because DrawIndexed samples with both,
        // and pointers from an earlier Map may no longer be valid.
        texture->bytes.assign(static_cast<std::size_t>(pitch) * d.Height, kPoison);
        texture->mapped = true;
        mapped->pData = texture->bytes.data();
        mapped->RowPitch = pitch;
        mapped->DepthPitch = pitch * d.Height;
        return S_OK;
    }
    void Unmap(ID3D11Resource *resource, UINT) override {
        UseGuard g(busy_);
        Texture *texture = as<Texture>(resource);
        if (!texture || !texture->mapped) {
            misuse("Unmap of a resource that is not mapped");
            return;
        }
        // The written bytes stay where they are and are what the next draw samples; there is
        // nothing to copy back.
        texture->mapped = false;
    }

    // Checks the bindings once, then works triangle by triangle: fetch three indices, fetch their
    // vertices, transform them and rasterize. Index and vertex bounds are tested during the loop,
    // as they depend on the data.
    void DrawIndexed(UINT indexCount, UINT startIndex, std::int32_t baseVertex) override {
        UseGuard g(busy_);
        enter(Call::DrawIndexed);
        std::string missing = incomplete();
        if (!missing.empty()) {
            misuse("DrawIndexed with " + missing);
            return;
        }
        Texture *source = srv0_->texture.get();
        Texture *target = rtv_->texture.get();
        TextureView tex{source->bytes.data(), source->desc().Width, source->desc().Height, source->rowPitch,
                        source->desc().Format};
        TargetView out{target->bytes.data(), target->desc().Width, target->desc().Height, target->rowPitch};
        // A matrix is 16 floats, or 64 bytes, so matrixIndex 1 starts at byte 64. incomplete() has
        // already made sure the buffer reaches the end of that matrix.
        const float *m = reinterpret_cast<const float *>(cb0_->bytes.data()) + vs_->matrixIndex * 16;
        // Limiting the offset to the buffer size keeps the unsigned subtraction from wrapping: an
        // 80-byte buffer with stride 20 holds 4 vertices at offset 0, and none at offset 100.
        std::size_t vertexCount =
            vbStride_ ? (vb_->bytes.size() - std::min<std::size_t>(vbOffset_, vb_->bytes.size())) / vbStride_ : 0;
        // Counts whole 16-bit indices after the offset; a trailing odd byte is not counted.
        std::size_t indices = (ib_->bytes.size() - std::min<std::size_t>(ibOffset_, ib_->bytes.size())) / 2;
        // Indices that do not fill a triangle are dropped: a count of 7 draws two triangles and
        // leaves the seventh index unread.
        for (UINT t = 0; t + 3 <= indexCount; t += 3) {
            ClipVertex v[3];
            bool ok = true;
            for (int k = 0; k < 3; ++k) {
                std::size_t at = startIndex + t + k;
                if (at >= indices) {
                    ok = false;
                    break;
                }
                std::uint16_t index;
                // Copied byte by byte because ibOffset_ may be odd, and reading through a cast
                // pointer would then be misaligned.
                std::memcpy(&index, ib_->bytes.data() + ibOffset_ + at * 2, 2);
                // Signed 64-bit arithmetic lets a negative base show up as a negative vertex:
                // index 2 with base -3 gives -1 and is refused instead of wrapping to a huge
                // number.
                long long vi = static_cast<long long>(index) + baseVertex;
                if (vi < 0 || static_cast<std::size_t>(vi) >= vertexCount) {
                    ok = false;
                    break;
                }
                float in[5];
                // Reads 20 bytes. The stride is at least that, and vertexCount counts whole
                // strides, so an accepted index stays inside the buffer.
                std::memcpy(in, vb_->bytes.data() + vbOffset_ + vi * vbStride_, sizeof in);
                // The fourth component is 1, so the matrix's last row is added as a translation.
                const float p[4] = {in[0], in[1], in[2], 1.0f};
                float o[4];
                // A row vector times the matrix, rows as stored.
                for (int j = 0; j < 4; ++j)
                    o[j] = p[0] * m[0 * 4 + j] + p[1] * m[1 * 4 + j] + p[2] * m[2 * 4 + j] + p[3] * m[3 * 4 + j];
                // The texture coordinates pass through untransformed, beside the four clip-space
                // components.
                v[k] = {o[0], o[1], o[2], o[3], in[3], in[4]};
            }
            // Stops the whole draw at the first bad triangle; those before it are already in the
            // target.
            if (!ok) {
                misuse("DrawIndexed reads past its buffers");
                return;
            }
            drawTriangle(out, viewport_, v, tex);
        }
    }

private:
    // Collects the gaps instead of stopping at the first, so one misuse report names them
    // together, such as "no input layout, no sampler". An empty string means the draw can go
    // ahead, and DrawIndexed relies on that when it dereferences the bindings.
    std::string incomplete() const {
        std::vector<const char *> gaps;
        if (topology_ != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)
            gaps.push_back("no triangle list");
        if (!layout_)
            gaps.push_back("no input layout");
        // 20 bytes is the float3 position plus the float2 coordinate that a vertex fetch copies.
        if (!vb_ || vbStride_ < 20)
            gaps.push_back("no vertex buffer");
        if (!ib_ || ibFormat_ != DXGI_FORMAT_R16_UINT)
            gaps.push_back("no 16-bit index buffer");
        if (!vs_)
            gaps.push_back("no vertex shader");
        if (!ps_)
            gaps.push_back("no pixel shader");
        // The matrix position comes from the vertex shader, so the test needs one bound. With
        // matrixIndex 1 the buffer must hold (1 + 1) * 64 = 128 bytes.
        if (vs_ && (!cb0_ || cb0_->bytes.size() < (vs_->matrixIndex + 1) * 64u))
            gaps.push_back("no constant buffer large enough");
        // A mapped texture counts as a gap too, since the caller may still be writing the memory
        // that would be sampled.
        if (!srv0_)
            gaps.push_back("no shader resource");
        else if (srv0_->texture->mapped)
            gaps.push_back("a mapped texture");
        if (!sampler0_)
            gaps.push_back("no sampler");
        if (!rtv_)
            gaps.push_back("no render target");
        if (!hasViewport_)
            gaps.push_back("no viewport");
        std::string all;
        for (const char *gap : gaps)
            all += (all.empty() ? "" : ", ") + std::string(gap);
        return all;
    }

    // Shared by the guards of the context's methods; the bindings below have no lock of their own.
    std::atomic<bool> busy_{false};
    rt::ComPtr<Buffer> cb0_, vb_, ib_;
    UINT vbStride_ = 0, vbOffset_ = 0, ibOffset_ = 0;
    DXGI_FORMAT ibFormat_ = DXGI_FORMAT_UNKNOWN;
    rt::ComPtr<ShaderResourceView> srv0_;
    rt::ComPtr<RenderTargetView> rtv_;
    rt::ComPtr<PixelShader> ps_;
    rt::ComPtr<VertexShader> vs_;
    rt::ComPtr<SamplerState> sampler0_;
    rt::ComPtr<InputLayout> layout_;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    D3D11_VIEWPORT viewport_{};
    bool hasViewport_ = false;
};

class Factory final : public IDXGIFactory2, Counted<IDXGIFactory2> {
public:
    QOR_D3D11_COUNTED
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out, {{IDXGIFactory2::kIid, this}, {IDXGIObject::kIid, this}});
    }
    // The factory is the top of the chain, so there is no parent to return; the output is cleared
    // where there is one.
    HRESULT GetParent(REFIID, void **parent) override {
        if (parent)
            *parent = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateSwapChainForComposition(IUnknown *device, const DXGI_SWAP_CHAIN_DESC1 *desc, void *,
                                          IDXGISwapChain1 **swapChain) override {
        if (!swapChain)
            return E_POINTER;
        *swapChain = nullptr;
        if (HRESULT hr = enter(Call::CreateSwapChain); FAILED(hr))
            return hr;
        // Asking for ID3D11Device rejects other kinds of object and gives access to the feature
        // level that bounds the size below.
        rt::ComPtr<ID3D11Device> d3d;
        if (!device || !desc || FAILED(device->QueryInterface(d3d.put())))
            return DXGI_ERROR_INVALID_CALL;
        // Accepts BGRA with the flip-sequential effect, one sample and 2 to 16 buffers. The sides
        // must be nonzero and within the device's texture limit, for example 4096 at level 9_3.
        if (desc->Width == 0 || desc->Height == 0 || desc->Format != DXGI_FORMAT_B8G8R8A8_UNORM ||
            desc->SwapEffect != DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL || desc->BufferCount < 2 || desc->BufferCount > 16 ||
            desc->SampleDesc.Count != 1 || desc->Width > largestTextureSide(d3d->GetFeatureLevel()) ||
            desc->Height > largestTextureSide(d3d->GetFeatureLevel()))
            return DXGI_ERROR_INVALID_CALL;
        // Recorded after validation, so refused descriptions are not noted here.
        noteSwapChain(*desc);
        *swapChain = new SwapChain(*desc, device);
        return S_OK;
    }
};

class Adapter final : public IDXGIAdapter, Counted<IDXGIAdapter> {
public:
    QOR_D3D11_COUNTED
    HRESULT QueryInterface(REFIID iid, void **out) override {
        return lookup(iid, out, {{IDXGIAdapter::kIid, this}, {IDXGIObject::kIid, this}});
    }
    HRESULT GetParent(REFIID iid, void **parent) override {
        if (!parent)
            return E_POINTER;
        // Makes a new factory on each call. The local pointer gives up its reference on return, so
        // the caller's reference from QueryInterface keeps the object alive, and a failed query
        // destroys it.
        rt::ComPtr<Factory> factory = rt::ComPtr<Factory>::attach(new Factory);
        return factory->QueryInterface(iid, parent);
    }
};

// One object answers for both the Direct3D device and the DXGI device, so a caller can go from
// either interface to the other with QueryInterface.
class Device final : public ID3D11Device1, public IDXGIDevice1, Counted<ID3D11Device1> {
public:
    QOR_D3D11_COUNTED
    explicit Device(D3D_FEATURE_LEVEL level) : level_(level), context_(rt::ComPtr<Context>::attach(new Context)) {}
    HRESULT QueryInterface(REFIID iid, void **out) override {
        // The two bases lie at different addresses inside the object, so each id must be paired
        // with the pointer of its own base; a plain this would not be a usable interface pointer.
        return lookup(iid, out,
                      {{ID3D11Device1::kIid, static_cast<ID3D11Device1 *>(this)},
                       {ID3D11Device::kIid, static_cast<ID3D11Device1 *>(this)},
                       {IDXGIDevice1::kIid, static_cast<IDXGIDevice1 *>(this)},
                       {IDXGIObject::kIid, static_cast<IDXGIDevice1 *>(this)}});
    }

    // The other Create calls share this order: reject a null output, clear it, call enter(), then
    // validate. A caller therefore finds null after a failure from either source.
    HRESULT CreateBuffer(const D3D11_BUFFER_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                         ID3D11Buffer **buffer) override {
        if (!buffer)
            return E_POINTER;
        *buffer = nullptr;
        if (HRESULT hr = enter(Call::CreateBuffer); FAILED(hr))
            return hr;
        // A constant buffer's size must be a multiple of 16: 64 bytes pass and 72 do not.
        // Immutable buffers need initial data, as they could not be filled later.
        if (!desc || desc->ByteWidth == 0 || (desc->Usage == D3D11_USAGE_IMMUTABLE && !initial) ||
            ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) && desc->ByteWidth % 16 != 0))
            return E_INVALIDARG;
        auto *b = new Buffer(*desc);
        if (initial && initial->pSysMem)
            std::memcpy(b->bytes.data(), initial->pSysMem, desc->ByteWidth);
        *buffer = b;
        return S_OK;
    }
    HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC *desc, const D3D11_SUBRESOURCE_DATA *initial,
                            ID3D11Texture2D **texture) override {
        if (!texture)
            return E_POINTER;
        *texture = nullptr;
        if (HRESULT hr = enter(Call::CreateTexture2D); FAILED(hr))
            return hr;
        if (!desc)
            return E_INVALIDARG;
        // Noted before validation, so the host sees refused requests as well.
        noteTexture2D(*desc);
        UINT limit = largestTextureSide(level_);
        UINT bpp = formatBytes(desc->Format);
        // A dynamic texture must be writable by the CPU and must not ask for read access; other
        // usages skip this test.
        bool dynamicOk = desc->Usage != D3D11_USAGE_DYNAMIC ||
                         (desc->MipLevels == 1 && (desc->CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) &&
                          !(desc->CPUAccessFlags & D3D11_CPU_ACCESS_READ));
        if (desc->Width == 0 || desc->Height == 0 || desc->Width > limit || desc->Height > limit || bpp == 0 ||
            !textureFormatSupported(desc->Format) || desc->ArraySize != 1 || desc->MipLevels != 1 ||
            desc->SampleDesc.Count != 1 || !dynamicOk)
            return E_INVALIDARG;
        // Rows start out tightly packed; a later Map may give them a wider pitch.
        auto *t = new Texture(*desc, desc->Width * bpp);
        if (initial && initial->pSysMem)
            for (UINT y = 0; y < desc->Height; ++y)
                std::memcpy(t->bytes.data() + static_cast<std::size_t>(y) * t->rowPitch,
                            static_cast<const std::uint8_t *>(initial->pSysMem) +
                                static_cast<std::size_t>(y) * initial->SysMemPitch,
                            t->rowPitch);
        *texture = t;
        return S_OK;
    }
    HRESULT CreateShaderResourceView(ID3D11Resource *resource, const D3D11_SHADER_RESOURCE_VIEW_DESC *desc,
                                     ID3D11ShaderResourceView **view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        if (HRESULT hr = enter(Call::CreateShaderResourceView); FAILED(hr))
            return hr;
        Texture *texture = as<Texture>(resource);
        if (!texture || desc || !(texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE))
            return E_INVALIDARG;
        *view = new ShaderResourceView(texture);
        return S_OK;
    }
    HRESULT CreateRenderTargetView(ID3D11Resource *resource, const D3D11_RENDER_TARGET_VIEW_DESC *desc,
                                   ID3D11RenderTargetView **view) override {
        if (!view)
            return E_POINTER;
        *view = nullptr;
        if (HRESULT hr = enter(Call::CreateRenderTargetView); FAILED(hr))
            return hr;
        Texture *texture = as<Texture>(resource);
        // The target passed to the rasterizer carries no format, so only BGRA may get this far.
        if (!texture || !(texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET) ||
            texture->desc().Format != DXGI_FORMAT_B8G8R8A8_UNORM)
            return E_INVALIDARG;
        // A null description means the whole texture. For a view that is not an array view, the
        // array fields are not looked at.
        if (desc && (desc->Format != DXGI_FORMAT_B8G8R8A8_UNORM ||
                     (desc->ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY &&
                      (desc->Texture2DArray.MipSlice != 0 || desc->Texture2DArray.FirstArraySlice != 0 ||
                       desc->Texture2DArray.ArraySize != 1))))
            return E_INVALIDARG;
        *view = new RenderTargetView(texture);
        return S_OK;
    }
    HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC *elements, UINT count, const void *bytecode,
                              std::size_t length, ID3D11InputLayout **layout) override {
        if (!layout)
            return E_POINTER;
        *layout = nullptr;
        if (HRESULT hr = enter(Call::CreateInputLayout); FAILED(hr))
            return hr;
        ShaderBlob blob;
        // The fixed vertex stage reads a float3 position at 0 and a float2 coordinate at 12 of slot 0.
        auto is = [](const D3D11_INPUT_ELEMENT_DESC &e, const char *name, DXGI_FORMAT format, UINT offset) {
            return e.SemanticName && std::strcmp(e.SemanticName, name) == 0 && e.SemanticIndex == 0 &&
                   e.Format == format && e.InputSlot == 0 && e.AlignedByteOffset == offset &&
                   e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA;
        };
        // The layout is checked against the vertex shader's blob, so a pixel blob fails even with
        // correct elements. Order matters as well: the position must come first.
        if (!elements || count != 2 || !parseShaderBlob(bytecode, length, &blob) || !blob.vertex ||
            !is(elements[0], "POSITION", DXGI_FORMAT_R32G32B32_FLOAT, 0) ||
            !is(elements[1], "TEXCOORD", DXGI_FORMAT_R32G32_FLOAT, 12))
            return E_INVALIDARG;
        *layout = new InputLayout;
        return S_OK;
    }
    HRESULT CreateVertexShader(const void *bytecode, std::size_t length, ID3D11ClassLinkage *,
                               ID3D11VertexShader **shader) override {
        if (!shader)
            return E_POINTER;
        *shader = nullptr;
        if (HRESULT hr = enter(Call::CreateVertexShader); FAILED(hr))
            return hr;
        ShaderBlob blob;
        if (!parseShaderBlob(bytecode, length, &blob) || !blob.vertex)
            return E_INVALIDARG;
        auto *vs = new VertexShader;
        // Kept with the shader because DrawIndexed and incomplete() both use it to find the matrix
        // in the constant buffer.
        vs->matrixIndex = blob.matrixIndex;
        *shader = vs;
        return S_OK;
    }
    HRESULT CreatePixelShader(const void *bytecode, std::size_t length, ID3D11ClassLinkage *,
                              ID3D11PixelShader **shader) override {
        if (!shader)
            return E_POINTER;
        *shader = nullptr;
        if (HRESULT hr = enter(Call::CreatePixelShader); FAILED(hr))
            return hr;
        ShaderBlob blob;
        // A valid vertex blob is refused here, so a shader cannot end up in the wrong stage.
        if (!parseShaderBlob(bytecode, length, &blob) || blob.vertex)
            return E_INVALIDARG;
        *shader = new PixelShader;
        return S_OK;
    }
    HRESULT CreateSamplerState(const D3D11_SAMPLER_DESC *desc, ID3D11SamplerState **sampler) override {
        if (!sampler)
            return E_POINTER;
        *sampler = nullptr;
        if (HRESULT hr = enter(Call::CreateSamplerState); FAILED(hr))
            return hr;
        // The one sampler the fixed pixel stage implements.
        if (!desc || desc->Filter != D3D11_FILTER_MIN_MAG_MIP_LINEAR || desc->AddressU != D3D11_TEXTURE_ADDRESS_WRAP ||
            desc->AddressV != D3D11_TEXTURE_ADDRESS_WRAP || desc->AddressW != D3D11_TEXTURE_ADDRESS_WRAP ||
            desc->MaxAnisotropy > 16 || !(desc->MinLOD <= desc->MaxLOD))
            return E_INVALIDARG;
        noteSampler(*desc);
        auto *s = new SamplerState;
        s->sampler = *desc;
        *sampler = s;
        return S_OK;
    }
    HRESULT CheckFormatSupport(DXGI_FORMAT format, UINT *support) override {
        if (!support)
            return E_POINTER;
        // Clears the mask on this path as well, so a caller that looks only at the mask sees no
        // support.
        if (HRESULT hr = enter(Call::CheckFormatSupport); FAILED(hr)) {
            *support = 0;
            return hr;
        }
        *support = textureFormatSupported(format) ? D3D11_FORMAT_SUPPORT_TEXTURE2D : 0;
        return *support ? S_OK : E_FAIL;
    }
    D3D_FEATURE_LEVEL GetFeatureLevel() override { return level_; }
    void GetImmediateContext(ID3D11DeviceContext **context) override {
        // The device keeps its own reference, so the caller must release the one added here.
        context_->AddRef();
        *context = context_.get();
    }

    // Goes through a temporary adapter to a new factory, so two calls give different objects and
    // their pointers should not be compared.
    HRESULT GetParent(REFIID iid, void **parent) override {
        rt::ComPtr<IDXGIAdapter> adapter;
        GetAdapter(adapter.put());
        return adapter->GetParent(iid, parent);
    }
    HRESULT GetAdapter(IDXGIAdapter **adapter) override {
        if (!adapter)
            return E_POINTER;
        *adapter = new Adapter;
        return S_OK;
    }
    HRESULT SetMaximumFrameLatency(UINT frames) override {
        if (HRESULT hr = enter(Call::SetMaximumFrameLatency); FAILED(hr))
            return hr;
        // Accepts 0 to 16; zero is passed on to the host like the other values.
        if (frames > 16)
            return E_INVALIDARG;
        noteFrameLatency(frames);
        return S_OK;
    }

private:
    D3D_FEATURE_LEVEL level_;
    rt::ComPtr<Context> context_;
};

} // namespace

// Recognizes a shader by comparing its bytes with the two standard blobs, with no parsing of the
// contents. The vertex blob gives matrix index 1 and the pixel blob 0. On failure out is left
// untouched.
bool parseShaderBlob(const void *bytes, std::size_t length, ShaderBlob *out) {
    // The length is bounded before the copy below, so an oversized request is refused without
    // allocating for it.
    if (!bytes || length == 0 || length > 4096)
        return false;
    std::string text(static_cast<const char *>(bytes), length);
    if (text == d3d11host::standardShaderBlob(true)) {
        *out = {true, 1};
        return true;
    }
    if (text == d3d11host::standardShaderBlob(false)) {
        *out = {false, 0};
        return true;
    }
    return false;
}

} // namespace d3d11sw

HRESULT D3D11CreateDevice(IDXGIAdapter *, D3D_DRIVER_TYPE driverType, void *software, UINT,
                          const D3D_FEATURE_LEVEL *levels, UINT levelCount, UINT sdkVersion, ID3D11Device **device,
                          D3D_FEATURE_LEVEL *chosenLevel, ID3D11DeviceContext **context) {
    using namespace d3d11sw;
    // The object outputs are cleared before the first failure can occur; chosenLevel is written
    // only once a level has been picked.
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    // Comes before enter() and the argument checks, so the host learns the requested levels even
    // if creation fails. A null list is recorded with a count of 0.
    noteLevelRequest(levels, levels ? levelCount : 0);
    if (HRESULT hr = enter(Call::CreateDevice); FAILED(hr))
        return hr;
    // A software module must be given exactly when the driver type is SOFTWARE; either one without
    // the other is refused.
    if (sdkVersion != D3D11_SDK_VERSION || (driverType == D3D_DRIVER_TYPE_SOFTWARE) != (software != nullptr) ||
        (levels && levelCount == 0))
        return E_INVALIDARG;
    static constexpr D3D_FEATURE_LEVEL kDefaults[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1,
                                                      D3D_FEATURE_LEVEL_10_0, D3D_FEATURE_LEVEL_9_3,
                                                      D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1};
    const D3D_FEATURE_LEVEL *list = levels ? levels : kDefaults;
    UINT count = levels ? levelCount : static_cast<UINT>(std::size(kDefaults));
    D3D_FEATURE_LEVEL max = maxFeatureLevel();
    // List order decides, not the highest level. With a maximum of 11_0, the list 11_1, 11_0, 10_0
    // gives 11_0, while 9_1, 11_0 gives 9_1.
    const D3D_FEATURE_LEVEL *pick = std::find_if(list, list + count, [max](D3D_FEATURE_LEVEL l) { return l <= max; });
    if (pick == list + count)
        return DXGI_ERROR_UNSUPPORTED;
    if (chosenLevel)
        *chosenLevel = *pick;
    // With neither object wanted the call is a query: the level has been reported, and S_FALSE
    // says that no device was made.
    if (!device && !context)
        return S_FALSE;
    // The local pointer owns the new device until detach() hands that reference to the caller. If
    // only the context was requested, the device is destroyed on return while the context lives on
    // through the reference added for the caller; it holds no pointer back to the device.
    auto made = rt::ComPtr<Device>::attach(new Device(*pick));
    if (context)
        made->GetImmediateContext(context);
    if (device)
        *device = static_cast<ID3D11Device1 *>(made.detach());
    return S_OK;
}
