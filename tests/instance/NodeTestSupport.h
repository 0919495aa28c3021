#pragma once
// Scene-node tests: the instance fixture plus the nodes a test made (released
// before the engine goes) and triangle buffers written by hand.
#include "instance/InstanceTestSupport.h"

#include <morvane/IBufferManager.h>
#include <morvane/ModelNode.h>
#include <morvane/ModelNodeCreater.h>

#include <cstring>
#include <vector>

namespace nodetest {

class NodeTest : public insttest::InstanceTest {
protected:
    void TearDown() override
    {
        for (qel::ModelNode* n : roots) n->release();
        roots.clear();
        InstanceTest::TearDown();
    }

    // A root node of the model under name; released by the fixture.
    qel::ModelNode* node(const std::string& name = "hero.mz")
    {
        qel::ModelNode* n = qel::ModelNodeCreater::create(name, nullptr, 0, 0);
        EXPECT_NE(n, nullptr);
        if (n) roots.push_back(n);
        return n;
    }
    // A node the test attaches (an owner releases it).
    static qel::ModelNode* child(const std::string& name)
    {
        qel::ModelNode* n = qel::ModelNodeCreater::create(name, nullptr, 0, 0);
        EXPECT_NE(n, nullptr);
        return n;
    }
    void forget(qel::ModelNode* n) { roots.erase(std::remove(roots.begin(), roots.end(), n), roots.end()); }

    // Replaces the model's index and skinned buffers by the given triangles
    // (three corners each), vertexSize bytes per vertex with the position
    // first.
    void triangles(insttest::FakeModel& m, const std::vector<qel::Vector3>& corners, unsigned vertexSize = 12)
    {
        std::vector<std::uint16_t> indices(corners.size());
        for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint16_t>(i);
        buffers(m, corners, indices, vertexSize);
    }
    void buffers(insttest::FakeModel& m, const std::vector<qel::Vector3>& vertices,
                 const std::vector<std::uint16_t>& indices, unsigned vertexSize = 12)
    {
        qel::IBufferManager* bm = rs->getBufferManager();
        if (m.indexBuffer) m.indexBuffer->release();
        if (m.skinnedBuffer) m.skinnedBuffer->release();
        m.indexBuffer = bm->createIndexBuffer(0, static_cast<unsigned>(indices.size()), 1, 0);
        m.skinnedBuffer = bm->createVertexBuffer(vertexSize, static_cast<unsigned>(vertices.size()), 1, 0);
        ASSERT_NE(m.indexBuffer, nullptr);
        ASSERT_NE(m.skinnedBuffer, nullptr);
        auto* ib = static_cast<std::uint16_t*>(m.indexBuffer->lock(0, 0, 0));
        std::memcpy(ib, indices.data(), indices.size() * 2);
        m.indexBuffer->unlock();
        auto* vb = static_cast<unsigned char*>(m.skinnedBuffer->lock(0, 0, 0));
        std::memset(vb, 0xEE, vertices.size() * vertexSize);
        for (std::size_t i = 0; i < vertices.size(); ++i) std::memcpy(vb + i * vertexSize, &vertices[i].x, 12);
        m.skinnedBuffer->unlock();
    }

    std::vector<qel::ModelNode*> roots;
};

}  // namespace nodetest
