#pragma once
#include <morvane/Export.h>


namespace qel {

// Scene-wide data shared with the client. The engine itself keeps nothing here.
class MORVANE_API SceneCommonData {
public:
    static SceneCommonData& getInstance();
    SceneCommonData& operator=(const SceneCommonData& other);

protected:
    SceneCommonData() {}

private:
    unsigned m_reserved[4] = {};
};

}  // namespace qel
