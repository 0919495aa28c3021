#pragma once
// What the client fills to have ModelNodeCreater build a node: its model,
// placement values, layer-0 overrides per sub-model, child nodes at bones
// and cloaks per sub-model.
//
// The overrides and attachments need the model's sub-model and bone names:
// they take effect only when the model is already cached with its names
// known, and material overrides only when it is also ready (its loading
// rebuilds each part's material otherwise).
#include <morvane/Export.h>
#include <morvane/Color4.h>
#include <morvane/ConfigBoneAttachment.h>
#include <morvane/ConfigSubModelMaterial.h>
#include <morvane/ConfigSubModelReplace.h>
#include <morvane/Rect.h>
#include <morvane/Vector3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qel {

struct MORVANE_API ConfigModelNode {
    std::string name;
    std::string modelFile;
    Vector3 scale = Vector3::UNIT_SCALE;
    Color4 diffuse;
    std::int32_t stepLength = 120;
    Rect boundingBox = Rect(-100, -100, 100, 100);
    std::vector<ConfigSubModelMaterial> materials;
    std::vector<ConfigBoneAttachment> attachments;
    std::vector<ConfigSubModelReplace> replaces;
};

}  // namespace qel
