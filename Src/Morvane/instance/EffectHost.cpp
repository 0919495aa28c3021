// The scene's side of the view effect systems have of their node.
#include "fx/EffectHost.h"

#include <morvane/Matrix4.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>

namespace qel {

const Matrix4& EffectHost::fullTransform(ModelNode* node) {
    return node ? node->getFullTransform() : Matrix4::IDENTITY;
}

const Matrix4& EffectHost::fullTransformIdentity(ModelNode* node) {
    return node ? node->getFullTransform_Identity() : Matrix4::IDENTITY;
}

IModel* EffectHost::model(ModelNode* node) {
    ModelInstance* instance = node ? node->getModelInstance() : nullptr;
    return instance ? instance->getModel() : nullptr;
}

}  // namespace qel
