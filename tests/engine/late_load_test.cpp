// Plugin hosts, script bindings and launchers that choose an engine build at
// run time open the engine library with dlopen long after the process started
// its threads. This program links neither the engine nor the foundation
// library: it opens the engine of its build as such a host does and drives it
// from a thread that was running before the library arrived.
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

using CreateFn = qel::IMorvane* (*)(const qel::RenderSystemParams*);
using GetFn = qel::IMorvane* (*)();

TEST(LateLoading, AnEngineOpenedAfterThreadsStartedRunsOnThem) {
    std::mutex mutex;
    std::condition_variable changed;
    CreateFn create = nullptr;
    GetFn get = nullptr;
    bool opened = false;
    std::string result;

    std::thread early([&] {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return opened; });
        if (!create || !get) return;
        qel::RenderSystemParams params;
        qel::IMorvane* engine = create(&params);
        if (!engine) {
            result = "createMorvane gave null";
            return;
        }
        engine->updateFbCache(0);
        engine->updateModels();
        engine->destroyDiscardedInstances();
        result = get() == engine ? "created" : "getMorvane does not find the engine";
        engine->release();
        if (get()) result = "getMorvane still finds the released engine";
    });

    void* library = dlopen(MORVANE_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
    const char* error = library ? nullptr : dlerror();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (library) {
            create = reinterpret_cast<CreateFn>(dlsym(library, "createMorvane"));
            get = reinterpret_cast<GetFn>(dlsym(library, "getMorvane"));
        }
        opened = true;
    }
    changed.notify_all();
    early.join();

    ASSERT_NE(library, nullptr) << error;
    ASSERT_NE(create, nullptr);
    ASSERT_NE(get, nullptr);
    EXPECT_EQ(result, "created");
}

}  // namespace
