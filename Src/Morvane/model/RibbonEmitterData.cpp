/*
 * Gives ribbon emitter data its defaults: zero heights and gravity, one tile each way, and opaque
 * white, visible tracks.
 */
#include <morvane/RibbonEmitterData.h>

namespace qel {

RibbonEmitterData::RibbonEmitterData()
    : edgesPerSecond(0.0f),
      lifespan(0.0f),
      gravity(0.0f),
      tileCount0(1),
      tileCount1(1),
      spareValue(-1),
      blendType(0),
      boneId(-1)
{
    heightAbove.staticValue = 0.0f;
    heightBelow.staticValue = 0.0f;
    alpha.staticValue = 1.0f;
    color.staticValue = Color3(1.0f, 1.0f, 1.0f);
    textureSlot.staticValue = 0;
    visibility.staticValue = 1.0f;
}

}  // namespace qel
