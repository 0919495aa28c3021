#pragma once
// Creates the engine with the reference render module for one test.
#include <gtest/gtest.h>
#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>

namespace testsupport {

class EngineFixture : public ::testing::Test {
protected:
    void SetUp() override {
        qel::RenderSystemParams params;
        m_engine = createMorvane(&params);
        ASSERT_NE(m_engine, nullptr) << "the reference render module did not load";
    }
    void TearDown() override {
        if (getMorvane()) getMorvane()->release();
        m_engine = nullptr;
    }
    qel::IMorvane* m_engine = nullptr;
};

}  // namespace testsupport
