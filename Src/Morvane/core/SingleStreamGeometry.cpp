/*
 * Reads the single-stream flag from the current engine's render-system parameters, giving false
 * also when the engine returns none.
 */
#include "core/SingleStreamGeometry.h"

#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>

namespace qel {

bool singleStreamGeometry()
{
    IMorvane* engine = getMorvane();
    const RenderSystemParams* params = engine ? engine->getRenderSystemParams() : nullptr;
    return params && params->singleStreamGeometry;
}

}  // namespace qel
