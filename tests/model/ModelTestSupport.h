#pragma once
// Helpers for the model and model-manager tests: a model whose decode step
// the test controls, an observer that records what it is told and a way to
// add one in either build, and files on disk for the I/O request manager to
// read.
#include <gtest/gtest.h>
#include <morvane/IModel.h>
#include <morvane/IModelObserver.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>

#include "model/ModelCodecMz.h"
#include "instance/ModelObservation.h"
#include "model/ModelManager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace modeltest {

// Shared by the test and its models; outlives both.
struct DecodeControl {
    std::atomic<int> decodes{0};
    std::atomic<int> finishes{0};
    std::atomic<int> finishedReady{0};
    std::atomic<bool> succeed{true};
    // Called inside the decode step, on whatever thread runs it.
    std::function<void()> duringDecode;
    std::function<void()> duringFinish;
};

// Stands in for the MZ reader: the decode step goes 3 then 4 (or 6).
class TestModel : public qel::ModelCodecMz {
public:
    TestModel(const std::string& name, qel::ModelManager* manager, DecodeControl* control)
        : ModelCodecMz(name, manager), m_control(control)
    {
    }

    bool decode(stolvar::Stream* stream) override
    {
        setLoadState(qel::MODEL_STATE_DECODING);
        m_control->decodes.fetch_add(1);
        if (m_control->duringDecode) m_control->duringDecode();
        const bool ok = stream && m_control->succeed.load();
        setLoadState(ok ? qel::MODEL_STATE_DECODED : qel::MODEL_STATE_FAILED);
        return ok;
    }

    bool finishLoad(stolvar::Stream* stream) override
    {
        // An observer told of the completion may end the model inside
        // finishLoad: nothing of it is touched afterwards.
        DecodeControl* control = m_control;
        control->finishes.fetch_add(1);
        if (control->duringFinish) control->duringFinish();
        const bool ok = ModelCodecMz::finishLoad(stream);
        if (ok) control->finishedReady.fetch_add(1);
        return ok;
    }

    using ModelCodecMz::setLoadState;

private:
    DecodeControl* m_control;
};

class RecordingObserver : public qel::IModelObserver {
public:
    explicit RecordingObserver(std::vector<std::string>* log = nullptr, const char* name = "") : m_log(log), m_name(name)
    {
    }
    void onLoaded(bool ok) override
    {
        ++loaded;
        lastOk = ok;
        if (m_log) m_log->push_back(m_name + ".loaded");
        if (whenLoaded) whenLoaded();
    }
    void onDeviceLost() override
    {
        ++deviceLost;
        if (m_log) m_log->push_back(m_name + ".lost");
    }
    int loaded = 0;
    int deviceLost = 0;
    bool lastOk = false;
    std::function<void()> whenLoaded;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// Adds the observer as the instance named by tag would.
inline void observe(qel::IModel* model, qel::IModelObserver* observer, const char* tag)
{
    qel::ModelObservation::observe(model, observer, tag);
}

// A folder of files written by the test, added to the file system's roots
// for the test's life: the names it hands out are names under that root, as
// game data would spell them.
class TempFiles {
public:
    TempFiles()
    {
        char pattern[] = "/tmp/morvane-model-XXXXXX";
        const char* dir = mkdtemp(pattern);
        m_dir = dir ? dir : "/tmp";
        stolvar::getFileSystem()->addRoot(m_dir);
    }
    ~TempFiles()
    {
        stolvar::getFileSystem()->removeRoot(m_dir);
        for (const std::string& f : m_files) std::remove(f.c_str());
        rmdir(m_dir.c_str());
    }
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;

    std::string write(const std::string& name, const std::string& bytes = "MZ test bytes")
    {
        const std::string path = m_dir + "/" + name;
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        m_files.push_back(path);
        return name;
    }
    std::string missing(const std::string& name) const { return name; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
    std::vector<std::string> m_files;
};

// Pumps completions until pred holds or the time runs out.
inline bool pumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!pred()) {
        stolvar::getIoRequestManager()->pump();
        if (std::chrono::steady_clock::now() > deadline) return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A gate the loader thread waits at until the test opens it.
class Gate {
public:
    void arriveAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    bool waitArrived(int timeoutMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

// A fresh manager over an empty cache and an idle I/O manager; whatever a
// test leaves behind is discarded.
class ManagerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        stolvar::setPerfOption(0xFFFFFFFFu);
        stolvar::getIoRequestManager()->setSynchronous(false);
        stolvar::getCacheManager()->clear();
        m_manager = new qel::ModelManager();
    }
    void TearDown() override
    {
        stolvar::getIoRequestManager()->waitIdle(5000);
        stolvar::getIoRequestManager()->pump();
        stolvar::getCacheManager()->clear();
        if (m_manager) m_manager->release();
        m_manager = nullptr;
        stolvar::getIoRequestManager()->setSynchronous(false);
        stolvar::setPerfOption(0xFFFFFFFFu);
    }

    // A controllable model added to the cache, as createModel would.
    TestModel* addTestModel(const std::string& name)
    {
        TestModel* model = new TestModel(name, m_manager, &m_control);
        if (!stolvar::getCacheManager()->addCache(model)) {
            model->release();
            return nullptr;
        }
        return model;
    }

    qel::ModelManager* m_manager = nullptr;
    DecodeControl m_control;
    TempFiles m_files;
};

}  // namespace modeltest
