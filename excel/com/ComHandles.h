#pragma once

// Owners of the COM resources that cross the backend: interface pointers,
// BSTRs, VARIANTs and SAFEARRAYs. Each frees what it holds exactly once,
// whichever way the scope is left.

#include <oaidl.h>
#include <oleauto.h>
#include <unknwn.h>
#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace excel::com {

// One counted reference to an interface.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference that the caller already holds.
    static ComPtr adopt(T* raw) {
        ComPtr result;
        result.ptr_ = raw;
        return result;
    }
    // Adds a reference of its own.
    static ComPtr share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }

    ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    T* get() const { return ptr_; }
    // Hands the reference over, for a VARIANT or an out parameter.
    T* detach() { return std::exchange(ptr_, nullptr); }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // For out parameters: releases what is held and hands out the slot.
    T** put() {
        reset();
        return &ptr_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // Another interface of the same object, or an empty pointer.
    template <typename U>
    ComPtr<U> query(REFIID iid) const {
        ComPtr<U> result;
        if (ptr_) ptr_->QueryInterface(iid, result.putVoid());
        return result;
    }

private:
    T* ptr_ = nullptr;
};

// A BSTR of our own; length-counted, so embedded NULs survive.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::wstring_view text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~Bstr() { SysFreeString(value_); }

    BSTR get() const { return value_; }
    // Gives up ownership, for a VARIANT or an EXCEPINFO that will free it.
    BSTR release() { return std::exchange(value_, nullptr); }
    BSTR* put() {
        SysFreeString(std::exchange(value_, nullptr));
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

// A VARIANT that is cleared when it goes.
class UniqueVariant {
public:
    UniqueVariant() { VariantInit(&value_); }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;
    UniqueVariant(UniqueVariant&& other) noexcept {
        value_ = other.value_;
        VariantInit(&other.value_);
    }
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        std::swap(value_, other.value_);
        return *this;
    }
    ~UniqueVariant() { VariantClear(&value_); }

    VARIANT& get() { return value_; }
    const VARIANT& get() const { return value_; }
    // Clears and hands out the slot for an out parameter.
    VARIANT* put() {
        VariantClear(&value_);
        return &value_;
    }
    // Moves the value into a slot that the receiver will clear.
    void releaseInto(VARIANT& target) {
        target = value_;
        VariantInit(&value_);
    }

private:
    VARIANT value_;
};

// A SAFEARRAY that is destroyed with everything it holds.
class UniqueSafeArray {
public:
    UniqueSafeArray() = default;
    explicit UniqueSafeArray(SAFEARRAY* array) : array_(array) {}
    UniqueSafeArray(const UniqueSafeArray&) = delete;
    UniqueSafeArray& operator=(const UniqueSafeArray&) = delete;
    UniqueSafeArray(UniqueSafeArray&& other) noexcept : array_(std::exchange(other.array_, nullptr)) {}
    ~UniqueSafeArray() {
        if (array_) SafeArrayDestroy(array_);
    }

    SAFEARRAY* get() const { return array_; }
    SAFEARRAY* release() { return std::exchange(array_, nullptr); }

private:
    SAFEARRAY* array_ = nullptr;
};

// UTF-8 and UTF-16 for every text that crosses into COM; invalid input
// becomes U+FFFD rather than failing the call.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);
std::string BstrToUtf8(BSTR text);

}  // namespace excel::com
