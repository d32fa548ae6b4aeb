/*
 * Implements the plain malloc-backed allocator, the leak-checking general-purpose allocator and
 * the two test allocators behind the Allocator function table. The general-purpose allocator puts
 * a header directly before each user block. It links every live header into a doubly linked list
 * under a mutex and records the allocating stack, so deinit() can report and release whatever is
 * still live. freeFn finds the header by subtracting from the user pointer and checks it before
 * unlinking. The test allocators forward to a backing Allocator and count what passes, and
 * FailingAllocator refuses requests from a chosen index on.
 */
#include "base/allocator.hpp"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/checks.hpp"

namespace base {

namespace {

constexpr std::size_t kMinAlignment = 16;

// Rounds n up to a multiple of `to`, e.g. roundUp(20, 16) is 32; aligned_alloc is given sizes
// rounded to the alignment this way.
std::size_t roundUp(std::size_t n, std::size_t to) noexcept { return (n + to - 1) / to * to; }

// Accepts only powers of two: 8 passes because 8 & 7 is 0, 12 fails because 12 & 11 is 8, and 0 is
// rejected outright.
bool validAlignment(std::size_t a) noexcept { return a != 0 && (a & (a - 1)) == 0; }

void* mallocAlloc(void*, std::size_t size, std::size_t alignment) noexcept {
    if (!validAlignment(alignment)) return nullptr;
    const std::size_t a = alignment < kMinAlignment ? kMinAlignment : alignment;
    // A zero-byte request is bumped to one byte, so it still asks aligned_alloc for a block.
    return std::aligned_alloc(a, roundUp(size == 0 ? 1 : size, a));
}

void mallocFree(void*, void* ptr, std::size_t, std::size_t) noexcept { std::free(ptr); }

constexpr Allocator::VTable kMallocVTable{mallocAlloc, mallocFree};

}  // namespace

Allocator mallocAllocator() noexcept { return Allocator(nullptr, &kMallocVTable); }

// ---------------------------------------------------------------------------
// General-purpose allocator

struct alignas(16) GeneralPurposeAllocator::BlockHeader {
    static constexpr std::uint64_t kLive = 0x564f524e4c495645ull;  // "VORNLIVE"
    static constexpr int kMaxFrames = 24;

    std::uint64_t magic;
    BlockHeader* prev;
    BlockHeader* next;
    void* raw;
    std::size_t size;
    std::size_t alignment;
    int depth;
    void* frames[kMaxFrames];
};

namespace {

using Header = GeneralPurposeAllocator::BlockHeader;
static_assert(sizeof(Header) % 16 == 0);

// Puts the user pointer at raw plus the header size rounded up to the alignment, so the user
// pointer keeps the requested alignment and the header ends exactly where the user block starts,
// with any padding at the front of raw.
std::size_t headerOffset(std::size_t alignment) noexcept {
    return roundUp(sizeof(Header), alignment < kMinAlignment ? kMinAlignment : alignment);
}

// Valid only for pointers returned by allocFn, where the header sits immediately before the user
// bytes.
Header* headerOf(void* user) noexcept {
    return reinterpret_cast<Header*>(static_cast<char*>(user) - sizeof(Header));
}

}  // namespace

// Releases leftovers without reports, so only deinit() prints leaks; after deinit() the list is
// empty and this loop does nothing.
GeneralPurposeAllocator::~GeneralPurposeAllocator() {
    // Whatever deinit() did not see is released without a report.
    Header* h = head_;
    while (h != nullptr) {
        Header* next = h->next;
        std::free(h->raw);
        h = next;
    }
}

Allocator GeneralPurposeAllocator::allocator() noexcept {
    // One static table serves every instance; the `this` context tells them apart.
    static constexpr Allocator::VTable vtable{allocFn, freeFn};
    return Allocator(this, &vtable);
}

void* GeneralPurposeAllocator::allocFn(void* context, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<GeneralPurposeAllocator*>(context);
    if (!validAlignment(alignment)) return nullptr;
    const std::size_t a = alignment < kMinAlignment ? kMinAlignment : alignment;
    const std::size_t offset = headerOffset(alignment);
    std::size_t total = 0;
    // Rejects a size whose header offset would wrap, and a total whose rounding up to `a` inside
    // roundUp would wrap.
    if (__builtin_add_overflow(offset, size, &total) || total > SIZE_MAX - a) return nullptr;
    void* raw = std::aligned_alloc(a, roundUp(total, a));
    if (raw == nullptr) return nullptr;
    void* user = static_cast<char*>(raw) + offset;
    Header* h = headerOf(user);
    h->magic = Header::kLive;
    h->raw = raw;
    h->size = size;
    h->alignment = alignment;
    // The stack is captured before the lock is taken, and only the list link and the count happen
    // under the mutex.
    h->depth = ::backtrace(h->frames, Header::kMaxFrames);

    std::lock_guard lock(self->mutex_);
    h->prev = nullptr;
    h->next = self->head_;
    if (self->head_ != nullptr) self->head_->prev = h;
    self->head_ = h;
    ++self->live_;
    return user;
}

void GeneralPurposeAllocator::freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<GeneralPurposeAllocator*>(context);
    if (ptr == nullptr) return;
    Header* h = headerOf(ptr);
    if (h->magic != Header::kLive) panic("invalid free: the block was not allocated here or was already freed");
    // Callers must pass the same size and alignment they allocated with, as the typed helpers do
    // with sizeof and alignof.
    if (h->size != size || h->alignment != alignment) panic("invalid free: size or alignment differs from the allocation");
    {
        std::lock_guard lock(self->mutex_);
        if (h->prev != nullptr) h->prev->next = h->next;
        else self->head_ = h->next;
        if (h->next != nullptr) h->next->prev = h->prev;
        --self->live_;
    }
    // Clearing the magic means a later free of this pointer no longer sees kLive in the header.
    h->magic = 0;
    std::free(h->raw);
}

bool GeneralPurposeAllocator::deinit() noexcept {
    std::lock_guard lock(mutex_);
    const bool leaked = head_ != nullptr;
    Header* h = head_;
    while (h != nullptr) {
        Header* next = h->next;
        char line[128];
        // snprintf returns the untruncated length, so the min below caps what is written at 127
        // bytes, e.g. a 140-character report writes only 127.
        const int n = std::snprintf(line, sizeof line, "error(gpa): memory address %p leaked (%zu bytes), allocated at:\n",
                                    static_cast<void*>(reinterpret_cast<char*>(h) + sizeof(Header)), h->size);
        if (n > 0) writeStderr(std::string_view(line, std::min(static_cast<std::size_t>(n), sizeof line - 1)));
        writeFrames(std::span<void* const>(h->frames, static_cast<std::size_t>(h->depth)));
        h->magic = 0;
        std::free(h->raw);
        h = next;
    }
    // Leaves an empty list, so the destructor has nothing more to free.
    head_ = nullptr;
    live_ = 0;
    return leaked;
}

std::size_t GeneralPurposeAllocator::liveBlocks() const noexcept {
    std::lock_guard lock(mutex_);
    return live_;
}

// ---------------------------------------------------------------------------
// Test allocators

Allocator FailingAllocator::allocator() noexcept {
    static constexpr Allocator::VTable vtable{allocFn, freeFn};
    return Allocator(this, &vtable);
}

void* FailingAllocator::allocFn(void* context, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<FailingAllocator*>(context);
    // allocations_ counts only successful calls, so once the index is reached every later request
    // fails; a fail_index of 0 fails the first one.
    if (self->allocations_ >= self->fail_index_) {
        self->induced_failure_ = true;
        return nullptr;
    }
    void* p = self->backing_.rawAlloc(size, alignment);
    // A failure of the backing allocator is neither counted nor marked as induced.
    if (p == nullptr) return nullptr;
    ++self->allocations_;
    self->allocated_bytes_ += size;
    return p;
}

void FailingAllocator::freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<FailingAllocator*>(context);
    // Every call is counted, including a null pointer, and liveBytes is allocated minus freed
    // bytes.
    ++self->frees_;
    self->freed_bytes_ += size;
    self->backing_.rawFree(ptr, size, alignment);
}

Allocator CountingAllocator::allocator() noexcept {
    static constexpr Allocator::VTable vtable{allocFn, freeFn};
    return Allocator(this, &vtable);
}

void* CountingAllocator::allocFn(void* context, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<CountingAllocator*>(context);
    void* p = self->backing_.rawAlloc(size, alignment);
    if (p == nullptr) return nullptr;
    ++self->allocations_;
    self->allocated_bytes_ += size;
    return p;
}

void CountingAllocator::freeFn(void* context, void* ptr, std::size_t size, std::size_t alignment) noexcept {
    auto* self = static_cast<CountingAllocator*>(context);
    ++self->frees_;
    self->freed_bytes_ += size;
    self->backing_.rawFree(ptr, size, alignment);
}

}  // namespace base
