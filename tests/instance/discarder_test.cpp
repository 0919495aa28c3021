// The instance discarder: deferred deletion within a time budget, duplicate
// adds, and deletion of everything still waiting at engine release.
#include "instance/InstanceTestSupport.h"
#include "instance/ModelInsDiscarder.h"

namespace {

using insttest::InstanceTest;
using insttest::TestClock;

int g_deleted = 0;

class CountedInstance : public qel::ModelInstance {
public:
    ~CountedInstance() override { ++g_deleted; }
};

class DiscarderTest : public InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        g_deleted = 0;
        discarder = qel::ModelInsDiscarder::getInstance();
        ASSERT_NE(discarder, nullptr) << "the engine makes the discarder at start-up";
    }
    void queue(int n)
    {
        for (int i = 0; i < n; ++i) discarder->add(new CountedInstance());
    }
    qel::ModelInsDiscarder* discarder = nullptr;
};

#ifndef MORVANE_OLDER_BUILD
TEST_F(DiscarderTest, DeletesWithinTheBudgetAndAtLeastOne)
{
    queue(10);
    // Every reading of the clock moves it by 1 ms: deletions stop after the
    // first that brings the elapsed time above 3 ms.
    TestClock::install(100);
    TestClock::stepPerRead() = 1;
    engine->destroyDiscardedInstances();
    EXPECT_EQ(g_deleted, 4);
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 6u);

    // A deletion that alone takes longer than the budget still happens.
    TestClock::stepPerRead() = 50;
    discarder->destroySome(3);
    EXPECT_EQ(g_deleted, 5);
}
#else
TEST_F(DiscarderTest, OlderBuildDeletesAFifthOrSixteen)
{
    queue(100);
    discarder->destroySome(3);
    EXPECT_EQ(g_deleted, 20);
    discarder->destroySome(3);
    EXPECT_EQ(g_deleted, 36) << "16 of the remaining 80";
    engine->destroyDiscardedInstances();
    EXPECT_EQ(g_deleted, 36) << "the engine's per-frame call does nothing";
}
#endif

TEST_F(DiscarderTest, EmptyQueueReadsNoClock)
{
    TestClock::install(100);
    discarder->destroySome(3);
    EXPECT_EQ(TestClock::reads(), 0u);
    discarder->add(nullptr);
    EXPECT_EQ(discarder->size(), 0u);
}

TEST_F(DiscarderTest, DuplicateAddIsReportedAndDeletedOnce)
{
    auto* inst = new CountedInstance();
    testsupport::TraceCapture trace;
    discarder->add(inst);
    discarder->add(inst);
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0].text.find("要求重复删除ModelInstance，隐含bug！！！！！") != std::string::npos, true)
        << trace.lines()[0].text;
    EXPECT_EQ(trace.lines()[0].level, 8);
    EXPECT_EQ(trace.lines()[0].file, "..\\Src\\Morvane\\ModelManager");
    EXPECT_EQ(engine->getDiscardedInstanceCount(), 1u);
    engine->destroyAllDiscardedInstances();
    EXPECT_EQ(g_deleted, 1);
}

TEST_F(DiscarderTest, EngineReleaseDeletesEverythingWaiting)
{
    queue(5);
    engine->release();
    engine = nullptr;
    EXPECT_EQ(g_deleted, 5);
    EXPECT_EQ(qel::ModelInsDiscarder::getInstance(), nullptr);
}

}  // namespace
