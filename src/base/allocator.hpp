// The allocator interface, passed explicitly to everything that allocates or
// frees, and the allocators behind it: the general-purpose allocator with leak
// checking that the program runs on, and two allocators for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace base {

// A context pointer and a table of two functions. Allocation failure is a
// null result, which the typed helpers turn into Error::OutOfMemory.
class Allocator {
public:
    struct VTable {
        void* (*alloc)(void* context, std::size_t size, std::size_t alignment) noexcept;
        void (*free)(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept;
    };

    constexpr Allocator(void* context, const VTable* vtable) noexcept
        : context_(context), vtable_(vtable) {}

    void* rawAlloc(std::size_t size, std::size_t alignment) const noexcept {
        return vtable_->alloc(context_, size, alignment);
    }
    void rawFree(void* ptr, std::size_t size, std::size_t alignment) const noexcept {
        vtable_->free(context_, ptr, size, alignment);
    }

    // One T, constructed from args (value-initialised when there are none).
    template <class T, class... Args>
    Result<T*> create(Args&&... args) const noexcept {
        static_assert(std::is_nothrow_constructible_v<T, Args&&...>);
        void* p = rawAlloc(sizeof(T), alignof(T));
        if (p == nullptr) return outOfMemory();
        return ::new (p) T(std::forward<Args>(args)...);
    }

    template <class T>
    void destroy(T* p) const noexcept {
        if (p == nullptr) return;
        p->~T();
        rawFree(p, sizeof(T), alignof(T));
    }

    // n default-initialised T in one block. An empty request asks the
    // allocator for nothing and cannot fail.
    template <class T>
    Result<std::span<T>> alloc(std::size_t n) const noexcept {
        static_assert(std::is_trivially_destructible_v<T>);
        static_assert(std::is_nothrow_default_constructible_v<T>);
        if (n == 0) return std::span<T>{};
        std::size_t bytes = 0;
        if (__builtin_mul_overflow(n, sizeof(T), &bytes)) return outOfMemory();
        void* p = rawAlloc(bytes, alignof(T));
        if (p == nullptr) return outOfMemory();
        T* first = static_cast<T*>(p);
        std::uninitialized_default_construct_n(first, n);
        return std::span<T>(first, n);
    }

    // Frees what alloc<T> returned; an empty span frees nothing.
    template <class T>
    void free(std::span<T> s) const noexcept {
        if (s.empty()) return;
        rawFree(const_cast<std::remove_const_t<T>*>(s.data()), s.size_bytes(), alignof(T));
    }

    friend bool operator==(const Allocator&, const Allocator&) = default;

private:
    void* context_;
    const VTable* vtable_;
};

// Plain aligned_alloc/free with no bookkeeping; backs the test allocators.
Allocator mallocAllocator() noexcept;

// Tracks every live block with the stack of its allocation. deinit() writes
// one report per block still allocated to standard error, releases them, and
// returns whether it found any; it never changes the exit status itself.
class GeneralPurposeAllocator {
public:
    GeneralPurposeAllocator() noexcept = default;
    GeneralPurposeAllocator(const GeneralPurposeAllocator&) = delete;
    GeneralPurposeAllocator& operator=(const GeneralPurposeAllocator&) = delete;
    ~GeneralPurposeAllocator();

    Allocator allocator() noexcept;

    // True when blocks were still allocated.
    bool deinit() noexcept;

    std::size_t liveBlocks() const noexcept;

    struct BlockHeader;

private:
    static void* allocFn(void* context, std::size_t size, std::size_t alignment) noexcept;
    static void freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept;

    mutable std::mutex mutex_;
    BlockHeader* head_ = nullptr;
    std::size_t live_ = 0;
};

// Fails every allocation from number fail_index on (counting from 0), and
// counts what passes through to the backing allocator.
class FailingAllocator {
public:
    FailingAllocator(Allocator backing, std::size_t fail_index) noexcept
        : backing_(backing), fail_index_(fail_index) {}

    Allocator allocator() noexcept;

    std::size_t allocations() const noexcept { return allocations_; }
    std::size_t frees() const noexcept { return frees_; }
    std::size_t liveBytes() const noexcept { return allocated_bytes_ - freed_bytes_; }
    bool inducedFailure() const noexcept { return induced_failure_; }

private:
    static void* allocFn(void* context, std::size_t size, std::size_t alignment) noexcept;
    static void freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept;

    Allocator backing_;
    std::size_t fail_index_;
    std::size_t allocations_ = 0;
    std::size_t frees_ = 0;
    std::size_t allocated_bytes_ = 0;
    std::size_t freed_bytes_ = 0;
    bool induced_failure_ = false;
};

// Counts allocations and frees passed on to the backing allocator.
class CountingAllocator {
public:
    explicit CountingAllocator(Allocator backing) noexcept : backing_(backing) {}

    Allocator allocator() noexcept;

    std::size_t allocations() const noexcept { return allocations_; }
    std::size_t frees() const noexcept { return frees_; }
    std::size_t liveBytes() const noexcept { return allocated_bytes_ - freed_bytes_; }

private:
    static void* allocFn(void* context, std::size_t size, std::size_t alignment) noexcept;
    static void freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept;

    Allocator backing_;
    std::size_t allocations_ = 0;
    std::size_t frees_ = 0;
    std::size_t allocated_bytes_ = 0;
    std::size_t freed_bytes_ = 0;
};

}  // namespace base
