// A large model's whole road, as a game loads it: createModel and requestLoad
// on the render thread, the file read and decoded on the I/O loader thread,
// the completion (device buffers) delivered by the next pump. The model is a
// writer-made MZ file of 50,000 vertices, 100,000 faces, 120 bones with keys,
// 30 animations and 20 materials, in the page cache. The reference is a
// memcpy of the file's bytes (the least any load must do); file_read_ns adds
// reading the file into memory through the file system, for scale.
#include "BenchReport.h"

#include "support/MzWriter.h"

#include <benchmark/benchmark.h>
#include <morvane/IModel.h>
#include <morvane/IModelManager.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <refrender/Client.h>
#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const int ROUNDS = 9;

// Requests, waits for the loader thread, pumps the completion; true when the
// model came out ready.
bool loadModel(qel::IModelManager* models, const std::string& name)
{
    qel::IModel* model = models->createModel(name);
    if (!model || !model->requestLoad(1, 0, 0)) return false;
    stolvar::IIoRequestManager* io = stolvar::getIoRequestManager();
    for (int tries = 0; tries < 1000 && model->getLoadState() < qel::MODEL_STATE_READY; ++tries) {
        io->waitIdle(1000);
        io->pump();
    }
    const bool ready = model->getLoadState() == qel::MODEL_STATE_READY;
    models->releaseModel(model);
    return ready;
}

void BM_ModelLoadEndToEnd(benchmark::State& state)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    qel::RenderSystemParams params;
    params.resourceMode = 1;
    qel::IMorvane* engine = createMorvane(&params);
    if (!engine) {
        state.SkipWithError("no render module");
        return;
    }
    stolvar::getIoRequestManager()->setSynchronous(false);
    // A device back end keeps no record of the calls made to it; the
    // reference module's record is for tests.
    if (refrender::IControl* rr = refrender::control()) rr->setRecording(false);

    const std::string bytes =
        testsupport::MzWriter::write(testsupport::MzWriter::makeModel(50000, 21000, 120, 30, 30, 20));
    char pattern[] = "/tmp/morvane-model-load-XXXXXX";
    const char* dir = mkdtemp(pattern);
    const std::string previousRoot = stolvar::getFileSystem()->getDataRoot();
    const std::string path = std::string(dir ? dir : "/tmp") + "/Hero.mz";
    std::FILE* f = dir ? std::fopen(path.c_str(), "wb") : nullptr;
    const bool written = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) std::fclose(f);
    if (written) stolvar::getFileSystem()->setDataRoot(dir);

    qel::IModelManager* models = engine->getModelManager();
    const std::string name = "Hero.mz";
    bool ok = written && loadModel(models, name);
    std::vector<char> target(bytes.size());
    auto copy = [&] {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    };
    auto readFile = [&] {
        stolvar::CStreamHelper stream(stolvar::getFileSystem()->open(name.c_str(), 273));
        const std::uint32_t length = stream ? stream->getLength() : 0;
        // As the I/O request manager reads a file: into a buffer of the
        // stream's own, nothing zeroed first.
        stolvar::MemoryStream into(length);
        ok = stream && into.readFrom(*stream.get(), length) == length && ok;
    };
    if (!ok) {
        state.SkipWithError("the model did not load");
    } else {
        benchreport::Medians m;
        double read = 0.0;
        for (auto _ : state) {
            m = benchreport::alternate(ROUNDS, [&] { ok = loadModel(models, name) && ok; }, copy);
            read = benchreport::alternate(ROUNDS, readFile, [] {}).ours;
        }
        benchreport::report(state, m.ours, m.reference, "memcpy of the file's bytes");
        state.counters["file_read_ns"] = read;
        state.counters["file_MB"] = double(bytes.size()) / 1e6;
        if (!ok) state.SkipWithError("a load failed");
    }

    stolvar::getCacheManager()->clear();
    engine->release();
    stolvar::getFileSystem()->setDataRoot(previousRoot);
    if (written) std::remove(path.c_str());
    if (dir) rmdir(dir);
}

BENCHMARK(BM_ModelLoadEndToEnd)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
