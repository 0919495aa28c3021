#pragma once

namespace qel {

class IModel;
class Matrix4;
class ModelNode;

// The one view an effect system has of the scene node it hangs from. The
// scene implements it, so effects include nothing of the scene's own. A null
// node answers as a node at the origin without a model. A node that has been
// released is never passed here: the scene detaches its effects first.
class EffectHost {
public:
    // The node's world matrix; identity without a node.
    static const Matrix4& fullTransform(ModelNode* node);
    // The node's world matrix without the model type's axis correction;
    // identity without a node.
    static const Matrix4& fullTransformIdentity(ModelNode* node);
    // The model the node's instance draws, or null.
    static IModel* model(ModelNode* node);
};

}  // namespace qel
