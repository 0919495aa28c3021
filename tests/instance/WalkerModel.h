#pragma once
// A skinned two-bone model of one textured part that walks 30 units along x
// in one second: the writer-made model the end-to-end and lifetime tests load.
#include "support/MzWriter.h"

#include <cstdint>
#include <string>

namespace insttest {

inline testsupport::MzWriter::Model walkerModel(const std::string& texture)
{
    using testsupport::MzWriter;
    MzWriter::Model m;
    for (int i = 0; i < 4; ++i) {
        MzWriter::Vertex v;
        v.position = {{static_cast<float>(i), 1, 0}};
        v.weights = {{1, 0, 0, 0}};
        v.bones = {{static_cast<std::uint8_t>(i % 2), 0, 0, 0}};
        m.vertices.push_back(v);
    }
    m.indices = {0, 1, 2, 1, 2, 3};
    m.subModels.push_back({0, 0, 4, 0, 6, 1, "body"});
    MzWriter::Material material;
    material.name = "skin";
    material.layers.push_back({texture, 0});
    m.materials.push_back(material);
    m.animations.push_back({"Walk", 0, 1000});
    MzWriter::Bone root;
    root.objectId = 0;
    root.name = "root";
    root.translation = {{0, {{0, 0, 0}}}, {1000, {{30, 0, 0}}}};
    MzWriter::Bone arm;
    arm.objectId = 1;
    arm.name = "arm";
    arm.parentId = 0;
    m.bones = {root, arm};
    return m;
}

}  // namespace insttest
