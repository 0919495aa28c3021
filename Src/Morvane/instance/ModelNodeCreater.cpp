/*
 * Builds scene nodes for models, either from a file name or from a ConfigModelNode. The config
 * path first builds the bare node, then applies node settings and per-part material overrides,
 * then attaches child models to bones, and only then swaps in replacement sub-models and textures.
 * Each attachment is itself made through the file-name path and owned by its parent once added.
 */
#include <morvane/ModelNodeCreater.h>

#include <morvane/ConfigModelNode.h>
#include <morvane/Material.h>
#include <morvane/MaterialLayer.h>
#include <morvane/ModelInstance.h>
#include <morvane/ModelNode.h>
#include <morvane/SubModelInstance.h>

namespace qel {

namespace {

// Overrides only layer 0 of the named part; a name the instance does not know is skipped silently.
void applyMaterial(ModelInstance* instance, const ConfigSubModelMaterial& config)
{
    SubModelInstance* part = instance->getSubModel(config.subModelName.c_str());
    if (!part) return;
    // A part without layers has nothing to override.
    MaterialLayer* layer = part->getMaterial()->getLayer(0);
    if (!layer) return;
    // An empty texture name keeps the part's own texture; the flags that follow are always
    // written, with any nonzero int taken as true.
    if (!config.texture.empty()) part->setTexture(0, config.texture.c_str());
    layer->setTwoSided(config.twoSided != 0);
    layer->setColor(config.color);
    layer->setBlendMode(config.blendMode);
    layer->setUnlit(config.unlit != 0);
    layer->setNoFog(config.noFog != 0);
    layer->setNoDepthWrite(config.noDepthWrite != 0);
    layer->setNoDepthCheck(config.noDepthCheck != 0);
    layer->setTexCoordGeneration(config.texCoordGeneration != 0);
    layer->setClampU(config.clampU != 0);
    layer->setClampV(config.clampV != 0);
}

}  // namespace

ModelNode* ModelNodeCreater::create(const std::string& fileName, stolvar::Stream* infoStream, int priority,
                                    int requestArg)
{
    // The caller owns the node returned; a node whose create fails is deleted here so nothing
    // leaks.
    ModelNode* node = new ModelNode();
    if (!node->create(fileName, infoStream, priority, requestArg)) {
        delete node;
        return nullptr;
    }
    return node;
}

ModelNode* ModelNodeCreater::create(const ConfigModelNode* config, int requestArg)
{
    if (!config) return nullptr;
    // Config nodes are built with no info stream and priority 0, so only the config's requestArg
    // reaches the model.
    ModelNode* node = create(config->modelFile, nullptr, 0, requestArg);
    if (!node) return nullptr;

    node->setBoundingBox(config->boundingBox);
    node->setStepLength(config->stepLength);
    node->setName(config->name);
    node->setScale(config->scale);
    node->setGlobalDiffuse(config->diffuse);

    ModelInstance* instance = node->getModelInstance();
    for (const ConfigSubModelMaterial& material : config->materials) applyMaterial(instance, material);

    for (const ConfigBoneAttachment& attachment : config->attachments) {
        // Attachments naming a bone the model lacks are dropped before a child model is even
        // loaded.
        if (!instance->getBone(attachment.boneName.c_str())) continue;
        ModelNode* child = create(attachment.modelFile, nullptr, 0, 0);
        if (!child) continue;
        // On failure the child is released here because the parent never took it; animation and
        // scale are set only after a successful attach.
        if (!node->addChild(child, attachment.boneName.c_str(), true, 0, true)) {
            child->release();
            continue;
        }
        child->getModelInstance()->setCurrentAnimation(attachment.animation, true, true);
        child->setScale(attachment.scale);
    }

    for (const ConfigSubModelReplace& replace : config->replaces) {
        instance->setSubModel(replace.subModelName.c_str(), replace.clokeFile.c_str(), nullptr, 0);
        instance->setSubModelTexture(replace.subModelName.c_str(), replace.texture.c_str());
    }
    return node;
}

}  // namespace qel
