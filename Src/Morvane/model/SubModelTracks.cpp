#include <morvane/SubModelTracks.h>

namespace qel {

SubModelTracks::SubModelTracks()
{
    alpha.staticValue = 1.0f;
    color.staticValue = Color3(1.0f, 1.0f, 1.0f);
    scrollSpeedU.staticValue = 1.0f;
    scrollSpeedV.staticValue = 1.0f;
    // Every material the reader assigns gives 1 here; a sub-model without one
    // gets the same rather than an unset value.
    rotationSpeed.staticValue = 1.0f;
    tileMode.staticValue = 0;
}

}  // namespace qel
