// Feeds arbitrary bytes to the MZ decode step. An engine with hardware
// skinning is made once, so the bone palette remap runs on whatever decodes.
#include "model/ModelCodecMz.h"

#include <morvane/IMorvane.h>
#include <morvane/RenderSystemParams.h>
#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>

namespace {

class FuzzModel : public qel::ModelCodecMz {
public:
    FuzzModel() : ModelCodecMz("Data\\Model\\fuzz.mz", nullptr) {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    stolvar::setTraceSink([](const stolvar::TraceLine&) {});
    qel::RenderSystemParams params;
    params.hardwareSkinning = 1;
    createMorvane(&params);  // without a render module the decode runs without the remap
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzModel* model = new FuzzModel;
    model->takeDecodeParams();
    stolvar::MemoryStream stream(static_cast<const void*>(data), static_cast<stolvar::u32>(size));
    if (model->decode(&stream)) {
        model->applyDecodeStaging();
        // Touch what the decode promised to keep in range.
        for (std::uint32_t i = 0; i < model->getNumSubModels(); ++i) model->getSubModel(static_cast<int>(i))->getName();
    }
    model->release();
    return 0;
}
