// Counts every heap request of the test program, so that the rendering and MIDI calls can be
// shown to make none.
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

#include "engine_fixture.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> requests{0};

void noteRequest()
{
    if (counting.load(std::memory_order_relaxed))
        requests.fetch_add(1, std::memory_order_relaxed);
}
} // namespace

void* operator new(std::size_t size)
{
    noteRequest();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    noteRequest();
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The C allocator is interposed too, forwarding to the C library's own, except under the
// address and thread sanitizers, which own malloc themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t size)
{
    noteRequest();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size)
{
    noteRequest();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size)
{
    noteRequest();
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}
#endif

namespace {

TEST(Allocation, NoneInsideRenderOrMidi)
{
    PatchData patch = sawPatch(8);
    patch.modulation = {{0, 127, 37}, {7, 127, 59}, {8, 90, 21}, {12, 100, 1}};
    EngineFixture f({patch, sawPatch(2)});
    std::vector<uint8_t> batch = {0x90, 60,   100, 64,   100, 0x91, 67,   90, 0xB0, 7,
                                  100,  0xC2, 1,   0x92, 72,  80,   0x80, 60, 0,    0xFD};
    std::vector<float> out(2 * 5000);
    std::vector<float> right(5000);
    // Reaches the allocator once, outside the counted region, should it set anything up lazily.
    void* warm = std::malloc(16);
    std::free(warm);
    requests = 0;
    noteRequest(); // the counter itself works: off until switched on
    counting = true;
    noteRequest();
    const long calibration = requests.exchange(0);
    synthProcessMidi(f.synth.get(), batch.data());
    synthRender(f.synth.get(), out.data(), 5000, nullptr, 0);
    synthRender(f.synth.get(), out.data(), 777, right.data(), 1);
    synthProcessMidi(f.synth.get(), batch.data());
    synthRender(f.synth.get(), out.data(), 3000, nullptr, 1);
    counting = false;
    EXPECT_EQ(calibration, 1);
    EXPECT_EQ(requests.load(), 0);
}

} // namespace
