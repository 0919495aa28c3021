#pragma once
// A cloak worn over one sub-model of a node built by ModelNodeCreater; an
// empty texture keeps the cloak's own.
#include <morvane/Export.h>
#include <string>

namespace qel {

struct MORVANE_API ConfigSubModelReplace {
    std::string subModelName;
    std::string clokeFile;
    std::string texture;
};

}  // namespace qel
