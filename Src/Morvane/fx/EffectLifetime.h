#pragma once
// An effect system belongs to the engine it was made under. Once that engine
// has been released the system is inert: it neither updates nor draws, and
// what it held of the old engine is never handed to a later one.
#include "core/EngineGeneration.h"

#include <morvane/TextureResource.h>

namespace qel {

// The texture died with the old render system; giving it back would hand it
// to a later engine's texture manager. The handle forgets it the way it
// forgets a texture whose file could not be read. A request still pending is
// left to unload, which cancels it.
inline void forgetTextureOfEndedEngine(TextureResource& texture)
{
    if (texture.getTexture()) texture.onRequest(nullptr, nullptr);
}

}  // namespace qel
