#pragma once
// Benchmarks over one prepared scene (a render module with models, fonts or
// effects in it): the program opens the scene once, runs every case on it and
// prints what its figures mean. Cases time their loop on the thread's CPU
// clock and count the engine's allocations, which must stay 0 once warm.
#include "BenchReport.h"
#include "support/EngineAllocations.h"

#include <benchmark/benchmark.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Trace.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace benchreport {

struct LoopTimes {
    double seconds = 0.0;      // per run
    double allocations = 0.0;  // engine allocations per run
    unsigned long long runs = 0;
};

// Runs fn once per benchmark iteration.
template <class Fn>
LoopTimes timeIterations(benchmark::State& state, Fn&& fn)
{
    LoopTimes t;
    const unsigned long long newsBefore = testsupport::engineAllocations().load();
    const double start = cpuSeconds();
    for (auto _ : state) {
        fn();
        ++t.runs;
    }
    if (t.runs == 0) return t;
    t.seconds = (cpuSeconds() - start) / double(t.runs);
    t.allocations = double(testsupport::engineAllocations().load() - newsBefore) / double(t.runs);
    return t;
}

// The engine and model files a scene of model instances or nodes stands on:
// an engine on the reference render module that records no calls, and the
// model files written into a data root of the scene's own.
class ModelFiles {
public:
    // False when the engine or the folder cannot be made.
    bool open(const char* name)
    {
        stolvar::setTraceLevel(0);
        qel::RenderSystemParams params;
        engine = createMorvane(&params);
        if (!engine) return false;
        rs = engine->getRenderSystem();
        if (refrender::IControl* rr = refrender::control()) rr->setRecording(false);
        std::string pattern = std::string("/tmp/morvane-bench-") + name + "-XXXXXX";
        if (!mkdtemp(&pattern[0])) return false;
        m_dir = pattern;
        // Files open only inside the data roots, full paths included.
        stolvar::getFileSystem()->addRoot(m_dir);
        return true;
    }

    // Writes a model file and gives its full path.
    std::string write(const char* file, const std::string& bytes)
    {
        const std::string path = m_dir + "/" + file;
        std::ofstream(path, std::ios::binary) << bytes;
        m_files.push_back(path);
        return path;
    }

    // Pumps the loader (running step between pumps) until done holds, for
    // at most five seconds.
    template <class Done, class Step>
    static bool pumpUntil(Done done, Step step)
    {
        for (int tries = 0; tries < 5000 && !done(); ++tries) {
            stolvar::getIoRequestManager()->pump();
            step();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // After the scene has given its instances or nodes back.
    void close()
    {
        stolvar::getFileSystem()->removeRoot(m_dir);
        engine->destroyAllDiscardedInstances();
        stolvar::getCacheManager()->clear();
        engine->release();
        engine = nullptr;
        removeFiles();
    }

    // A scene that failed to open leaves no folder behind either.
    ~ModelFiles() { removeFiles(); }

    qel::IMorvane* engine = nullptr;
    qel::IRenderSystem* rs = nullptr;

private:
    void removeFiles()
    {
        for (const std::string& path : m_files) std::remove(path.c_str());
        m_files.clear();
        if (!m_dir.empty()) rmdir(m_dir.c_str());
        m_dir.clear();
    }

    std::string m_dir;
    std::vector<std::string> m_files;
};

// The program's main: current points at the open scene while the cases run.
template <class Scene>
int runOnScene(int argc, char** argv, Scene*& current, const char* failure, const char* legend)
{
    std::unique_ptr<Scene> scene(new Scene());
    if (!scene->open()) {
        std::fprintf(stderr, "%s\n", failure);
        return 1;
    }
    current = scene.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("%s", legend);
    current = nullptr;
    scene->close();
    return 0;
}

}  // namespace benchreport
