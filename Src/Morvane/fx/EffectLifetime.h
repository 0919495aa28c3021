#pragma once
// An effect system belongs to the engine it was made under. Once that engine
// has been released the system is inert: it neither updates nor draws, and
// what it held of the old engine is never handed to a later one.
#include "core/EngineGeneration.h"

#include <morvane/IRenderable.h>
#include <morvane/RenderQueue.h>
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

// Made under the engine that runs now.
inline bool effectLive(unsigned generation) { return EngineGeneration::isLive(generation); }

// Made under an engine that has been released since.
inline bool effectEnded(unsigned generation) { return generation != 0 && !effectLive(generation); }

// A system made while no engine ran belongs to the first engine it runs
// under. True when it has just joined one.
inline bool joinRunningEngine(unsigned& generation)
{
    if (generation != 0 || EngineGeneration::current() == 0) return false;
    generation = EngineGeneration::current();
    return true;
}

// A system the client deletes while a render queue still holds it must not be
// drawn from that queue afterwards.
inline void forgetQueued(IRenderable* system)
{
    RenderQueue::forget(&system, 1);
}

// What assignment does with the texture: a system whose engine has gone
// takes none from the running one, and lets its own go unreturned.
inline void assignEffectTexture(TextureResource& texture, const TextureResource& other, unsigned generation)
{
    if (effectLive(generation)) {
        texture = other;
        return;
    }
    forgetTextureOfEndedEngine(texture);
    texture.unload();
}

}  // namespace qel
