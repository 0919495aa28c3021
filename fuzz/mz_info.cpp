// Feeds arbitrary bytes to the information pass, then decodes a sound model
// file after it: a failed pass must leave nothing behind, and a pass that was
// taken must be checked against the model file without harm.
#include "model/ModelCodecMz.h"
#include "support/MzWriter.h"

#include <stolvar/MemoryStream.h>
#include <stolvar/Trace.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class FuzzModel : public qel::ModelCodecMz {
public:
    FuzzModel() : ModelCodecMz("Data\\Model\\fuzz.mz", nullptr) {}
};

std::string soundModel()
{
    return testsupport::MzWriter::write(testsupport::MzWriter::makeModel(40, 30, 4, 3, 2, 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string model = [] {
        stolvar::setTraceSink([](const stolvar::TraceLine&) {});
        return soundModel();
    }();
    FuzzModel* m = new FuzzModel;
    stolvar::MemoryStream info(static_cast<const void*>(data), static_cast<stolvar::u32>(size));
    const bool taken = m->loadInfo(&info);
    if (!taken && (m->getNumSubModels() || m->getBoneCount() || m->getAnimationCount())) __builtin_trap();
    stolvar::MemoryStream file(static_cast<const void*>(model.data()), static_cast<stolvar::u32>(model.size()));
    m->takeDecodeParams();
    if (m->decode(&file)) m->applyDecodeStaging();
    m->release();
    return 0;
}
