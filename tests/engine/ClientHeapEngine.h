#pragma once
// What every fixture of the client program shares: a scratch data root, an
// engine on the reference render module with synchronous file requests, and
// the count of blocks that crossed the library boundary, which must not grow.
#include "ClientHeap.h"

#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/FileSystem.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Memory.h>
#include <stolvar/Perf.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ClientHeapEngine : public ::testing::Test {
public:
    // A fresh data root for the files a fixture writes before startEngine.
    void makeRoot() {
        char dir[] = "/tmp/morvane-client-heap-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
    }

    void startEngine() {
        stolvar::setPerfOption(0xFFFFFFFFu);
        stolvar::getFileSystem()->setDataRoot(m_root);
        stolvar::getIoRequestManager()->setSynchronous(true);
        m_crossings = crossings();
        qel::RenderSystemParams params;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr);
        m_rs = m_engine->getRenderSystem();
    }

    void TearDown() override {
        if (getMorvane()) getMorvane()->release();
        stolvar::getIoRequestManager()->setSynchronous(false);
        stolvar::getFileSystem()->setDataRoot(".");
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
        EXPECT_EQ(crossings(), m_crossings) << "blocks crossed the library boundary";
    }

    // Blocks freed on the other side of the boundary: by the library into
    // the foundation's heap, or by the client into its own.
    static std::size_t crossings() { return stolvar::mem_misuseCount() + clientheap::ClientHeap::foreignFrees(); }

    std::string m_root;
    std::size_t m_crossings = 0;
    qel::IMorvane* m_engine = nullptr;
    qel::IRenderSystem* m_rs = nullptr;
};
