// An owning pointer to a component object: one reference, released on destruction.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/rt/unknown.h"

namespace rt {

template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Adds a reference to p.
    ComPtr(T *p) : ptr_(p) {
        if (ptr_)
            ptr_->AddRef();
    }
    ComPtr(const ComPtr &other) : ComPtr(other.ptr_) {}
    ComPtr(ComPtr &&other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <class U> ComPtr(const ComPtr<U> &other) : ComPtr(static_cast<T *>(other.get())) {}
    ~ComPtr() { reset(); }

    // Copy and swap: the copy is taken first, so that assigning a pointer to itself keeps its reference.
    ComPtr &operator=(const ComPtr &other) { // NOLINT(bugprone-unhandled-self-assignment)
        ComPtr(other).swap(*this);
        return *this;
    }
    ComPtr &operator=(ComPtr &&other) noexcept {
        ComPtr(std::move(other)).swap(*this);
        return *this;
    }
    ComPtr &operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    // Takes over a reference the caller owns.
    static ComPtr attach(T *p) {
        ComPtr c;
        c.ptr_ = p;
        return c;
    }

    T *get() const { return ptr_; }
    T *operator->() const { return ptr_; }
    T &operator*() const { return *ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // Releases the current object and gives the address to fill (for calls with an out parameter).
    T **put() {
        reset();
        return &ptr_;
    }
    void **putVoid() { return reinterpret_cast<void **>(put()); }
    // Gives up ownership without releasing.
    T *detach() { return std::exchange(ptr_, nullptr); }
    void reset() {
        if (T *p = std::exchange(ptr_, nullptr))
            p->Release();
    }
    void swap(ComPtr &other) noexcept { std::swap(ptr_, other.ptr_); }

    // Hands a new reference to an out parameter.
    void copyTo(T **out) const {
        if (ptr_)
            ptr_->AddRef();
        *out = ptr_;
    }

    template <class U> HRESULT as(ComPtr<U> *out) const {
        if (!ptr_)
            return E_POINTER;
        return ptr_->QueryInterface(iidOf<U>(), out->putVoid());
    }
    template <class U> ComPtr<U> tryAs() const {
        ComPtr<U> out;
        if (ptr_)
            ptr_->QueryInterface(iidOf<U>(), out.putVoid());
        return out;
    }

    friend bool operator==(const ComPtr &a, const ComPtr &b) { return a.ptr_ == b.ptr_; }
    friend bool operator==(const ComPtr &a, std::nullptr_t) { return a.ptr_ == nullptr; }

private:
    T *ptr_ = nullptr;
};

} // namespace rt
