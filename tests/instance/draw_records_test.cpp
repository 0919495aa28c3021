// A part's draw record is filled by the frame's update and read when the
// frame is drawn. Whatever the client does in between (retexture a part or
// a cloak, lose and reset the device, let files arrive while the device is
// lost), the draw binds only live objects, and picking never locks what the
// device has lost.
#include "instance/NodeTestSupport.h"

#include <morvane/Cloke.h>
#include <morvane/RenderQueue.h>

#include <string>
#include <vector>

namespace {

using insttest::FakeModel;
using qel::ModelNode;

const qel::Color4 WHITE(1, 1, 1, 1);

class DrawRecords : public nodetest::NodeTest {
protected:
    // From now on the texture manager's registry and the layers that took it
    // hold the texture: the test's own use goes.
    void letGo(const std::string& name)
    {
        qel::ITexture* t = rs->getTextureManager()->findTexture(name.c_str());
        ASSERT_NE(t, nullptr);
        t->release();  // the use findTexture took
        auto kept = std::find(textures.begin(), textures.end(), t);
        ASSERT_NE(kept, textures.end());
        textures.erase(kept);
        t->release();
    }

    // The textures bound on a stage while the calls were recorded.
    std::vector<std::string> bound(int stage) const
    {
        std::vector<std::string> out;
        const std::string head = "setTexture(" + std::to_string(stage) + ",";
        for (const std::string& text : rr->texts())
            if (text.compare(0, head.size(), head) == 0) out.push_back(text);
        return out;
    }
    std::string texCall(int stage, const std::string& name) const
    {
        return "setTexture(" + std::to_string(stage) + "," + rr->label(rs->getTextureManager()->findTexture(name.c_str())) + ")";
    }
};

// ---- retexturing between update and draw ----

enum class Retexture { SetTexture, ReplaceTexture, RestoreTexture, CloakTexture, CloakRestore, Flow };

struct RetextureCase {
    const char* name;
    Retexture how;
    const char* released;  // the texture the retexture lets go, held by the part alone
    const char* drawn;     // the texture the draw binds afterwards
    int stage;
};

void PrintTo(const RetextureCase& c, std::ostream* os) { *os << c.name; }

class RetextureBetweenUpdateAndDraw : public DrawRecords, public ::testing::WithParamInterface<RetextureCase> {};

TEST_P(RetextureBetweenUpdateAndDraw, DrawBindsTheNewTexture)
{
    const RetextureCase& c = GetParam();
    readyModel("hero.mz");
    keepTexture("other.tga");
    keepTexture("red.tga");
    keepTexture("flowA.tga");
    keepTexture("flowB.tga");
    const bool cloak = c.how == Retexture::CloakTexture || c.how == Retexture::CloakRestore;
    if (cloak) {
        keepTexture("cape.tga");
        FakeModel& cape = fake("cape.mz");
        cape.addPart("cape", insttest::material("cape.tga"));
        cape.makeBuffers(rs);
        cape.state = qel::MODEL_STATE_READY;
    }
    ModelNode* hero = node("hero.mz");
    qel::ModelInstance* inst = hero->getModelInstance();
    qel::SubModelInstance* part = inst->getSubModel("body");
    ASSERT_NE(part, nullptr);
    if (cloak) {
        ASSERT_TRUE(inst->setSubModel("body", "cape.mz", nullptr, 0));
        part = inst->getCloke("body")->getSubModelList().front();
    }
    // What the part wears before the frame.
    if (c.how == Retexture::RestoreTexture) part->setReplaceTexture(0, "red.tga");
    if (c.how == Retexture::CloakRestore) {
        ASSERT_TRUE(inst->setSubModelTexture("body", "red.tga"));
    }
    if (c.how == Retexture::Flow) part->setTextureFlow(true, 1.0f, "flowA.tga");
    letGo(c.released);

    hero->update(0.0f, 33.0f, rs, WHITE);
    switch (c.how) {
    case Retexture::SetTexture: part->setTexture(0, "other.tga"); break;
    case Retexture::ReplaceTexture: part->setReplaceTexture(0, "other.tga"); break;
    case Retexture::RestoreTexture: part->restoreTexture(0); break;
    case Retexture::CloakTexture: ASSERT_TRUE(inst->setSubModelTexture("body", "other.tga")); break;
    case Retexture::CloakRestore: ASSERT_TRUE(inst->setSubModelTexture("body", "")); break;
    case Retexture::Flow: part->setTextureFlow(true, 1.0f, "flowB.tga"); break;
    }
    ASSERT_EQ(rs->getTextureManager()->findTexture(c.released), nullptr) << "the retexture let its last use go";
    rr->clearCalls();
    hero->render(rs, true);
    EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << c.name;
    const std::vector<std::string> calls = bound(c.stage);
    EXPECT_NE(std::find(calls.begin(), calls.end(), texCall(c.stage, c.drawn)), calls.end()) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetextureBetweenUpdateAndDraw,
    ::testing::Values(RetextureCase{"setTexture", Retexture::SetTexture, "body.tga", "other.tga", 0},
                      RetextureCase{"setReplaceTexture", Retexture::ReplaceTexture, "body.tga", "other.tga", 0},
                      RetextureCase{"restoreTexture", Retexture::RestoreTexture, "red.tga", "body.tga", 0},
                      RetextureCase{"cloak_retextured", Retexture::CloakTexture, "cape.tga", "other.tga", 0},
                      RetextureCase{"cloak_restored", Retexture::CloakRestore, "red.tga", "cape.tga", 0},
                      RetextureCase{"flow_texture", Retexture::Flow, "flowA.tga", "flowB.tga", 1}),
    [](const ::testing::TestParamInfo<RetextureCase>& info) { return std::string(info.param.name); });

}  // namespace
