#pragma once
#include <morvane/Export.h>


namespace qel {

// Told by a model about its life: once when it becomes ready, and whenever it
// has let its device buffers go. The model never deletes its observers.
class MORVANE_API IModelObserver {
public:
    virtual void onLoaded(bool ok) = 0;
    virtual void onDeviceLost() = 0;

protected:
    ~IModelObserver() = default;
};

}  // namespace qel
