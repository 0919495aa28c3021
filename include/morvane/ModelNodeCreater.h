#pragma once
// Builds scene nodes: from a model file name, or from a ConfigModelNode
// record that also gives material overrides, bone attachments and cloaks.
//
//   ConfigModelNode config;
//   config.modelFile = "Data\\Hero.mz";
//   config.attachments.push_back({"hand_r", "Data\\Sword.mz"});
//   ModelNode* hero = ModelNodeCreater::create(&config, 0);
#include <morvane/Export.h>
#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class ModelNode;
struct ConfigModelNode;

class MORVANE_API ModelNodeCreater {
public:
    ModelNodeCreater& operator=(const ModelNodeCreater&) { return *this; }

    // Null when the model cannot be made.
    static ModelNode* create(const std::string& fileName, stolvar::Stream* infoStream, int priority, int requestArg);
    // Null for a null record or a model that cannot be made.
    static ModelNode* create(const ConfigModelNode* config, int requestArg);
};

}  // namespace qel
