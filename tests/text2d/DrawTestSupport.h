#pragma once
// An engine on the reference render module with a capability record chosen
// by the test, and readers for the quads drawn with drawUserPrimitives.
#include "support/EngineFixture.h"
#include "support/TraceCapture.h"

#include <morvane/IMorvane.h>
#include <morvane/IRenderSystem.h>
#include <morvane/Image.h>
#include <morvane/ImageRect.h>
#include <morvane/MpwFrame.h>
#include <morvane/PixelFormat.h>
#include <morvane/RenderSystemCapabilities.h>
#include <refrender/Client.h>
#include <stolvar/Perf.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace text2dtest {

// The vertices of one drawUserPrimitives call, as floats.
struct DrawnQuad {
    std::string texture;
    unsigned stride = 0;
    std::vector<std::vector<float>> vertices;  // x, y, z, then (colour as bits,) u, v
    float x(int i) const { return vertices[i][0]; }
    float y(int i) const { return vertices[i][1]; }
    float z(int i) const { return vertices[i][2]; }
    float u(int i) const { return vertices[i][stride == 24 ? 4 : 3]; }
    float v(int i) const { return vertices[i][stride == 24 ? 5 : 4]; }
};

class DrawFixture : public testsupport::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_NE(m_engine, nullptr);
        rr = refrender::control();
        ASSERT_NE(rr, nullptr);
        rs = m_engine->getRenderSystem();
        rr->clearCalls();
        rr->clearMisuses();
    }
    void TearDown() override {
        qel::ImageRect::setLoadTransparentBits(false);
        qel::MpwFrame::setLoadTransparentBits(false);
        stolvar::setTickSource(nullptr);
        if (rr) {
            EXPECT_EQ(rr->misuses(), std::vector<std::string>()) << "the module saw misuse";
            rr->clearFailures();
            rr->setCapabilities(defaults);
        }
        EngineFixture::TearDown();
    }

    // maxTextureSize and the non-power-of-two bit; the rest as the module's.
    void capabilities(unsigned maxTextureSize, bool anySize) {
        qel::RenderSystemCapabilities caps;
        caps.setMaxTextureSize(maxTextureSize);
        if (anySize) caps.setCapability(qel::RSC_NON_POWER_OF_2_TEXTURES);
        rr->setCapabilities(caps);
    }

    std::vector<DrawnQuad> quads() const {
        std::vector<DrawnQuad> out;
        for (const refrender::Call* c : refrender::find(rr->calls(), "drawUserPrimitives")) {
            DrawnQuad q;
            q.stride = static_cast<unsigned>(std::stoul(c->args[1]));
            const refrender::Call::Stream* s = c->findStream(0);
            if (!s) s = c->streams.empty() ? nullptr : &c->streams[0];
            if (s && q.stride) {
                const unsigned floats = q.stride / 4;
                for (std::size_t at = 0; at + q.stride <= s->bytes.size(); at += q.stride) {
                    std::vector<float> v(floats);
                    std::memcpy(v.data(), &s->bytes[at], q.stride);
                    q.vertices.push_back(v);
                }
            }
            out.push_back(q);
        }
        // The texture each quad was drawn with: the latest setTexture(0, ...).
        std::string current = "null";
        std::size_t next = 0;
        for (const refrender::Call& c : rr->calls()) {
            if (c.name == "setTexture" && c.args.size() == 2 && c.args[0] == "0") current = c.args[1];
            if (c.name == "drawUserPrimitives" && next < out.size()) out[next++].texture = current;
        }
        return out;
    }

    // The texture creations, "operation rect [w,h]".
    std::vector<std::string> creations() const {
        std::vector<std::string> out;
        for (const refrender::Call& c : rr->calls()) {
            if (c.name.compare(0, 13, "createTexture") != 0) continue;
            std::string s = c.name + " " + c.args[1];
            if (c.name == "createTextureFromImageRect" || c.name == "createTextureFromSurfaceRect")
                s += " " + c.args[2] + "x" + c.args[3];
            out.push_back(s);
        }
        return out;
    }

    refrender::IControl* rr = nullptr;
    qel::IRenderSystem* rs = nullptr;
    qel::RenderSystemCapabilities defaults = makeDefaults();

private:
    static qel::RenderSystemCapabilities makeDefaults() {
        qel::RenderSystemCapabilities caps;
        caps.setCapability(qel::RSC_NON_POWER_OF_2_TEXTURES);
        caps.setMaxTextureSize(2048);
        caps.setNumTextureUnits(8);
        return caps;
    }
};

// Call texts with object labels ("tex#12") reduced to their kind ("tex").
inline std::vector<std::string> unlabelled(const std::vector<std::string>& texts) {
    static const std::regex label("(tex|surf)#[0-9]+");
    std::vector<std::string> out;
    for (const std::string& t : texts) out.push_back(std::regex_replace(t, label, "$1"));
    return out;
}

// A w x h image of 4-byte pixels in memory order R, G, B, A (PF_R8G8B8A8)
// or another 4-byte format; alpha(x, y) sets the byte at alphaByte.
inline void makeImage(qel::Image& image, unsigned w, unsigned h, qel::PixelFormat format = qel::PF_A8R8G8B8,
                      unsigned alphaByte = 3, unsigned char (*alpha)(unsigned, unsigned) = nullptr) {
    auto* data = new unsigned char[std::size_t(w) * h * 4];
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            unsigned char* p = data + (std::size_t(y) * w + x) * 4;
            p[0] = p[1] = p[2] = p[3] = 0x80;
            p[alphaByte] = alpha ? alpha(x, y) : 0xFF;
        }
    image.loadDynamicImage(data, w, h, 1, format, true, 1, 0);
}

}  // namespace text2dtest
