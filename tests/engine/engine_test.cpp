// Engine start-up, shut-down and the creation record.
#include "engine/Morvane.h"
#include "support/EngineFixture.h"
#include "support/TraceCapture.h"

#include <morvane/FX.h>
#include <morvane/IRenderSystem.h>
#include <morvane/RenderSystemHelper.h>
#include <refrender/Client.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstring>

using testsupport::TraceCapture;

namespace {

// One expected trace line: the exact text, its level, and the source file and line it claims to
// come from.
struct Expected {
    const char* text;
    int level;
    const char* file;
    int line;
};

#ifndef MORVANE_OLDER_BUILD
// The seven lines a first successful start-up writes, in order. The loader writes a "loadDLL:"
// line naming the module and a "loadDLL end" line around its work. These two lines come from a
// header rather than from the engine's own source.
const Expected kStartUp[] = {
    {"[Eng]EMPHASIS: new Morvane\n", 16, "..\\Src\\Morvane\\MorvaneDll", 24},
    {"[Eng]EMPHASIS: pMorvane->create\n", 16, "..\\Src\\Morvane\\MorvaneDll", 29},
    {"[Eng]EMPHASIS: createRenderSystem\n", 16, "..\\Src\\Morvane\\Morvane", 181},
    {"[Eng]EMPHASIS: loadDLL:Zintaro.dll\n", 16, "..\\include\\morvane\\RenderSystemHelper.h", 48},
    {"[Eng]EMPHASIS: loadDLL end\n", 16, "..\\include\\morvane\\RenderSystemHelper.h", 50},
    {"[Eng]EMPHASIS: new ModelManager\n", 16, "..\\Src\\Morvane\\Morvane", 195},
    {"[Eng]EMPHASIS: FX::initialize\n", 16, "..\\Src\\Morvane\\Morvane", 198},
};

// Compares captured lines with the table entry by entry, after first requiring equal counts. Each
// failure is tagged with the entry's index, and every line must carry module 0.
void expectLines(const std::vector<stolvar::TraceLine>& got, const Expected* want, size_t count) {
    // ASSERT rather than EXPECT, so a short capture stops before indexing past its end.
    ASSERT_EQ(got.size(), count);
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(got[i].module, 0) << i;
        EXPECT_EQ(got[i].text, want[i].text) << i;
        EXPECT_EQ(got[i].level, want[i].level) << i;
        EXPECT_EQ(got[i].file, want[i].file) << i;
        EXPECT_EQ(got[i].line, want[i].line) << i;
    }
}
#endif

}  // namespace

TEST(EngineStartUp, WritesTheStartUpSequenceAndReleases) {
    TraceCapture capture;
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(getMorvane(), engine);
    EXPECT_NE(engine->getRenderSystem(), nullptr);
#ifndef MORVANE_OLDER_BUILD
    // The count is 7, the table's byte size divided by one entry's size.
    expectLines(capture.lines(), kStartUp, sizeof kStartUp / sizeof kStartUp[0]);
#else
    // In the older build, the same start-up is expected to write no traced lines at all.
    EXPECT_TRUE(capture.lines().empty());
#endif
    engine->release();
    // Release also clears what getMorvane returns, so a later createMorvane starts from nothing.
    EXPECT_EQ(getMorvane(), nullptr);
}

TEST(EngineStartUp, SecondCreateReturnsTheFirstEngineUnchanged) {
    qel::RenderSystemParams params;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    // The capture starts after the first create, so only lines from the second call are checked.
    TraceCapture capture;
    qel::RenderSystemParams other;
    other.renderSystemType = 1;
    other.width = 1024;
    // A second create while an engine exists returns that engine. It writes nothing and ignores
    // the new kind and width.
    EXPECT_EQ(createMorvane(&other), engine);
    // The stored width is still the first call's default, 800, not the 1024 passed the second
    // time.
    EXPECT_EQ(engine->getRenderSystemParams()->width, 800);
    EXPECT_TRUE(capture.lines().empty());
    engine->release();
}

TEST(EngineStartUp, UnknownKindsLoadNothingAndLeaveNoEngine) {
    // Only kinds 0 and 1 name a module in these tests. The kinds 2 and -1 must fail before any
    // loadDLL line and leave getMorvane empty.
    for (int kind : {2, -1}) {
        TraceCapture capture;
        qel::RenderSystemParams params;
        params.renderSystemType = kind;
        EXPECT_EQ(createMorvane(&params), nullptr) << kind;
        EXPECT_EQ(getMorvane(), nullptr) << kind;
        for (const auto& line : capture.lines())
            EXPECT_EQ(line.text.find("loadDLL"), std::string::npos) << kind << line.text;
    }
}

TEST(EngineStartUp, ReleaseAndCreateAgainBuildsACompleteEngine) {
    qel::RenderSystemParams params;
    // Three rounds check that release leaves no state behind that would make the next create come
    // back without a render system.
    for (int round = 0; round < 3; ++round) {
        qel::IMorvane* engine = createMorvane(&params);
        ASSERT_NE(engine, nullptr) << round;
        EXPECT_NE(engine->getRenderSystem(), nullptr);
        engine->release();
        EXPECT_EQ(getMorvane(), nullptr);
    }
}

// The render system must come from "Obrenta.dll" itself: each reference
// module knows the render systems it made.
TEST(EngineStartUp, ObrentaIsKindOne) {
    qel::RenderSystemParams params;
    params.renderSystemType = 1;
    TraceCapture capture;
    qel::IMorvane* engine = createMorvane(&params);
    ASSERT_NE(engine, nullptr);
    // The control handle is kept past release so the render system's pointer can be checked after
    // the engine is gone.
    refrender::IControl* obrenta = refrender::control("Obrenta.dll");
    ASSERT_NE(obrenta, nullptr) << "kind 1 did not load Obrenta.dll";
    EXPECT_EQ(obrenta->renderSystem(), engine->getRenderSystem());
    // Zintaro.dll may not be loaded at all. It is only checked when present, to show its render
    // system is not the one kind 1 chose.
    if (refrender::IControl* zintaro = refrender::control("Zintaro.dll")) {
        EXPECT_NE(zintaro->renderSystem(), engine->getRenderSystem());
    }
#ifndef MORVANE_OLDER_BUILD
    EXPECT_TRUE(capture.contains("loadDLL:Obrenta.dll"));
    EXPECT_FALSE(capture.contains("loadDLL:Zintaro.dll"));
#endif
    engine->release();
    // Release must reach the module's render system, which clears the pointer the control reports.
    EXPECT_EQ(obrenta->renderSystem(), nullptr) << "release reached Obrenta's render system";
}

// The module loader on its own, with modules that cannot make a render system.
TEST(RenderSystemLoader, BrokenModulesGiveNullAndStayLoaded) {
    // One module lacks the export and the other returns null from it. Both loads give null but
    // keep the module handle.
    for (const char* name : {"NoExport.dll", "NullExport.dll"}) {
        qel::RenderSystemHelper helper;
        qel::RenderSystemParams params;
        TraceCapture capture;
        EXPECT_EQ(helper.loadDLL(name, &params), nullptr) << name;
        EXPECT_NE(helper.getModule(), nullptr) << name;
#ifndef MORVANE_OLDER_BUILD
        // The two lines are the "loadDLL:" line and the "loadDLL end" line, as in the
        // missing-module case below.
        EXPECT_EQ(capture.lines().size(), 2u) << name;
#endif
        // A second attempt reuses the module: no load, no lines.
        capture.clear();
        EXPECT_EQ(helper.loadDLL(name, &params), nullptr) << name;
        EXPECT_TRUE(capture.lines().empty()) << name;
    }
}

TEST(RenderSystemLoader, MissingModuleGivesNullButWritesBothLines) {
    qel::RenderSystemHelper helper;
    qel::RenderSystemParams params;
    TraceCapture capture;
    EXPECT_EQ(helper.loadDLL("Missing.dll", &params), nullptr);
    // With no module found, no handle is kept. Both lines are still written.
    EXPECT_EQ(helper.getModule(), nullptr);
#ifndef MORVANE_OLDER_BUILD
    auto texts = capture.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "[Eng]EMPHASIS: loadDLL:Missing.dll\n");
    EXPECT_EQ(texts[1], "[Eng]EMPHASIS: loadDLL end\n");
#else
    EXPECT_TRUE(capture.lines().empty());
#endif
}

namespace {
// An engine whose loader picks a broken module, to see start-up fail cleanly.
class BrokenModuleEngine : public qel::Morvane {
public:
    explicit BrokenModuleEngine(const char* module) : m_module(module) {}
    qel::IRenderSystem* loadRenderSystem(const qel::RenderSystemParams* params) override {
        // loadDLL takes a non-const record, so the const the override receives is cast away.
        return m_helper.loadDLL(m_module, const_cast<qel::RenderSystemParams*>(params));
    }
    qel::RenderSystemHelper m_helper;
    const char* m_module;
};
}  // namespace

TEST(EngineStartUp, StartUpFailsWithABrokenModule) {
    for (const char* name : {"NoExport.dll", "NullExport.dll"}) {
        BrokenModuleEngine engine(name);
        qel::RenderSystemParams params;
        // create fails when loadRenderSystem gives null. The engine holds no render system, but
        // its helper keeps the module loaded.
        EXPECT_FALSE(engine.create(&params)) << name;
        EXPECT_EQ(engine.getRenderSystem(), nullptr);
        EXPECT_NE(engine.m_helper.getModule(), nullptr);
    }
}

class EngineTest : public testsupport::EngineFixture {};

TEST_F(EngineTest, CountersAddOnlyKnownKinds) {
    int* counters = m_engine->getCounters();
    // A fresh fixture engine starts with every counter at zero.
    for (int k = 0; k < qel::COUNTER_COUNT; ++k) EXPECT_EQ(counters[k], 0);
    m_engine->addCounter(4, 17);
    EXPECT_EQ(counters[4], 17);
    m_engine->addCounter(4, -17);
    EXPECT_EQ(counters[4], 0);
    m_engine->addCounter(6, 5);
    // Kind 6 and ~0u, the largest unsigned value, are expected to add nothing. Every counter
    // therefore ends at zero again.
    m_engine->addCounter(~0u, 5);
    for (int k = 0; k < qel::COUNTER_COUNT; ++k) EXPECT_EQ(counters[k], 0);
}

TEST_F(EngineTest, SetRenderSystemParamsStoresTheCopy) {
    qel::RenderSystemParams params;
    params.width = 1280;
    params.hardwareSkinning = 1;
    // The engine keeps its own copy, so the values read back come from that copy.
    m_engine->setRenderSystemParams(params);
    EXPECT_EQ(m_engine->getRenderSystemParams()->width, 1280);
    EXPECT_EQ(m_engine->getRenderSystemParams()->hardwareSkinning, 1);
}

TEST(RenderSystemParamsLayout, DefaultsAndBytes) {
    qel::RenderSystemParams p;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&p);
    // Every byte not set below is expected to be zero in a default record of 72 bytes.
    unsigned char want[72] = {};
    auto put32 = [&](int off, int v) { std::memcpy(want + off, &v, 4); };
    put32(12, 800);
    put32(16, 600);
    put32(20, 85);
    put32(24, 32);
    want[28] = 1;
#ifndef MORVANE_OLDER_BUILD
    // The int at offset 60 defaults to 1 here and to 0 in the older build.
    put32(60, 1);
#else
    put32(60, 0);
#endif
    for (int i = 0; i < 72; ++i) EXPECT_EQ(b[i], want[i]) << "byte " << i;
}

TEST(RenderSystemParamsLayout, CopiesByValueIncludingTheModuleText) {
    qel::RenderSystemParams a;
    a.moduleText.assign("renderer options that run past the holder");
    a.moduleFlag68 = 7;
    // A plain copy must reproduce all bytes, so the text lives inside the record rather than
    // behind a pointer.
    qel::RenderSystemParams b = a;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // The holder keeps 27 characters, so the longer text is cut after "run p".
    EXPECT_STREQ(b.moduleText.c_str(), "renderer options that run p");
    a.moduleText.assign("x");
    // Changing the source afterwards leaves the copy untouched.
    EXPECT_STREQ(b.moduleText.c_str(), "renderer options that run p");
}

TEST(EngineStartUp, TheModuleReceivesTheClientsOwnRecord) {
    for (int kind : {0, 1}) {
        qel::RenderSystemParams params;
        params.renderSystemType = kind;
        params.moduleFlag5 = 0x5A;
        params.moduleValue8 = -7;
        params.moduleText.assign("vsync=1");
        params.moduleFlag68 = 3;
        qel::IMorvane* engine = createMorvane(&params);
        ASSERT_NE(engine, nullptr) << kind;
        refrender::IControl* control = refrender::control(kind == 0 ? "Zintaro.dll" : "Obrenta.dll");
        ASSERT_NE(control, nullptr);
        // The module is handed the caller's own record, by address. Its bytes are compared in full
        // against the record the caller filled.
        EXPECT_EQ(control->paramsAddress(), static_cast<const void*>(&params)) << kind;
        ASSERT_EQ(control->paramsBytes().size(), sizeof params);
        EXPECT_EQ(std::memcmp(control->paramsBytes().data(), &params, sizeof params), 0) << kind;
        // The engine keeps a copy of its own.
        EXPECT_NE(static_cast<const void*>(engine->getRenderSystemParams()), static_cast<const void*>(&params));
        // The engine's copy has a different address but the same bytes.
        EXPECT_EQ(std::memcmp(engine->getRenderSystemParams(), &params, sizeof params), 0);
        engine->release();
    }
}

TEST_F(EngineTest, DeviceResetReportsTheRenderSystemsResult) {
    refrender::IControl* control = refrender::control();
    ASSERT_NE(control, nullptr);
    // The module's onDeviceLost and onDeviceReset are scripted to return 5 and 9. The engine must
    // pass each result through unchanged.
    control->setDeviceResults(5, 9);
    EXPECT_EQ(m_engine->onDeviceLost(), 5);
    EXPECT_EQ(m_engine->onDeviceReset(), 9);
    control->setDeviceResults(0, 0);
    EXPECT_EQ(m_engine->onDeviceLost(), 0);
    EXPECT_EQ(m_engine->onDeviceReset(), 0);
}

// Effect buffers that cannot be rebuilt after a reset leave the engine
// running, with the same WARNING line as at start-up; the next reset that
// succeeds writes nothing.
TEST_F(EngineTest, FailedEffectBufferRebuildOnResetWritesTheWarning) {
    refrender::IControl* control = refrender::control();
    ASSERT_NE(control, nullptr);
    const char* warning =
        "FX::initialize failed, will disable particle system and ribbon system, but system still run";
    // A reset is preceded by a loss, as a client would do, so the effect buffers are rebuilt on
    // reset.
    m_engine->onDeviceLost();
    // Makes the first createIndexBuffer call fail, which stops the effect buffers from being
    // rebuilt.
    control->failNth("createIndexBuffer", 1);
    {
        TraceCapture capture;
        EXPECT_EQ(m_engine->onDeviceReset(), 0);
        // Failures are cleared inside the block, so the second reset below can succeed.
        control->clearFailures();
        const std::vector<stolvar::TraceLine> lines = capture.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find(warning), std::string::npos) << lines[0].text;
        EXPECT_EQ(lines[0].level, 4);
        EXPECT_EQ(lines[0].file, "..\\Src\\Morvane\\Morvane");
        // The warning comes from the engine source, three lines below the FX::initialize line in
        // the start-up table.
        EXPECT_EQ(lines[0].line, 201);
        // After the failed rebuild the shared index buffer stays null. The successful reset below
        // fills it again.
        EXPECT_EQ(qel::FX::m_pIBPS, nullptr);
    }
    m_engine->onDeviceLost();
    TraceCapture capture;
    EXPECT_EQ(m_engine->onDeviceReset(), 0);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_NE(qel::FX::m_pIBPS, nullptr);
}

TEST_F(EngineTest, DeviceLossReachesTheRenderSystemLastAndResetFirst) {
    refrender::IControl* control = refrender::control();
    ASSERT_NE(control, nullptr);
    control->clearCalls();
    m_engine->onDeviceLost();
    auto lost = control->texts();
    ASSERT_FALSE(lost.empty());
    // rfind with position 0 acts as a starts-with test. The module's own onDeviceLost must be the
    // last call the engine makes during a loss.
    EXPECT_EQ(lost.back().rfind("onDeviceLost(", 0), 0u) << lost.back();
    control->clearCalls();
    m_engine->onDeviceReset();
    auto reset = control->texts();
    ASSERT_FALSE(reset.empty());
    // On reset, the module's onDeviceReset must come first, before any effect buffers are rebuilt
    // on it.
    EXPECT_EQ(reset.front().rfind("onDeviceReset(", 0), 0u) << reset.front();
}

