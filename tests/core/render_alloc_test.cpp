// Once its queues have grown, a frame of clear, add and render allocates
// nothing in the engine.
#include "RenderFixture.h"

#include <stolvar/Memory.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Under AddressSanitizer the global operators are the sanitizer's own.
#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_ASAN 1
#endif
#endif

#if !defined(MORVANE_OLDER_BUILD) && !defined(QEL_TEST_ASAN)
#define QEL_TEST_COUNTS_NEW 1
#include <dlfcn.h>

// The current engine allocates with the process's global operators, so the
// test counts the allocations made from the engine library's own code (the
// render module may allocate for itself). The older engine keeps its own
// operators, counted by the foundation library's allocator.
#include "support/EngineAllocations.h"
using testsupport::engineBase;

// GCC cannot see that these replace the global pair and warns about free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    testsupport::countEngineAllocation(__builtin_return_address(0));
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    testsupport::countEngineAllocation(__builtin_return_address(0));
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

std::size_t allocations() {
#if defined(MORVANE_OLDER_BUILD)
    return stolvar::mem_allocCount();
#elif defined(QEL_TEST_COUNTS_NEW)
    return testsupport::engineAllocations().load();
#else
    return 0;
#endif
}

using RenderQueueAllocation = rqtest::RenderFixture;

}  // namespace

TEST_F(RenderQueueAllocation, WarmFramesAllocateNothing) {
#if !defined(MORVANE_OLDER_BUILD) && !defined(QEL_TEST_COUNTS_NEW)
    GTEST_SKIP() << "allocations are not counted under AddressSanitizer";
#endif
    std::vector<qel::ITexture*> pool;
    for (int k = 0; k < 8; ++k) pool.push_back(texture());
    const int ids[] = {1, 2, 3, 4, 5, 6, 7};
    for (int k = 0; k < 200; ++k) {
        rqtest::TestRenderable& r = make(ids[k % 7], pool[(k * 5) % 8]);
        if (r.appearance.queueId == qel::RENDER_QUEUE_PARTICLE) r.quads = 40;
        else if (r.appearance.queueId != qel::RENDER_QUEUE_SELF && k % 3 == 0) r.makeBuffers(rs);
    }
    rr->setRecording(false);
    auto frame = [&] {
        queue.clear();
        int k = 0;
        for (rqtest::TestRenderable& r : renderables) {
            queue.add(&r, k % 11 != 0, 0.5f, k % 13 == 0);
            ++k;
        }
        queue.render(rs);
    };
    frame();
    frame();
#ifdef QEL_TEST_COUNTS_NEW
    ASSERT_NE(engineBase(), nullptr);
    // The counter sees the engine's growth of a cold queue.
    qel::RenderQueue cold;
    const std::size_t coldBefore = allocations();
    cold.add(&renderables.front(), true, 0.0f, false);
    EXPECT_GT(allocations(), coldBefore);
#endif
    const std::size_t before = allocations();
    for (int n = 0; n < 10; ++n) frame();
    EXPECT_EQ(allocations() - before, 0u);
}

// A queue the client makes with new lives on the engine library's heap, as
// does all it holds: the library may be the one that frees it.
TEST_F(RenderQueueAllocation, QueuesMadeWithNewComeFromTheLibrary) {
#if !defined(MORVANE_OLDER_BUILD)
    GTEST_SKIP() << "the current library allocates with the process's own operators: one heap either way";
#endif
    // The list of queues has room for one more once one has come and gone.
    delete new qel::RenderQueue();
    const std::size_t before = allocations();
    qel::RenderQueue* q = new qel::RenderQueue();
    EXPECT_EQ(allocations() - before, 1u);
    delete q;
}
