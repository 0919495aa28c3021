#pragma once
// Finds, creates and loads models. Models belong to the foundation library's
// cache once created; every model obtained from findModel or createModel is
// given back with exactly one releaseModel.
#include <morvane/Export.h>
#include <string>

namespace qel {

class IModel;

class MORVANE_API IModelManager {
public:
    virtual void release() = 0;
    // The file extensions the engine knows, "mz", "mdx", "mm", then null.
    virtual const char* getFirstExtension() = 0;
    virtual const char* getNextExtension() = 0;
    // On: models pose one shared skeleton on every update instead of caching
    // a pose per animation frame.
    virtual void setRealTimeAnimation(bool on) = 0;
    virtual bool isRealTimeAnimation() = 0;
    virtual IModel* findModel(const std::string& fileName) = 0;
    // Creates a new model in load state 0 and adds it to the cache; does not
    // look for an existing one (call findModel first).
    virtual IModel* createModel(const std::string& fileName) = 0;
    // Requests the model's file; flag, a and b go to the I/O request manager.
    virtual bool loadModel(IModel* model, unsigned char flag, int a, int b) = 0;
    virtual bool releaseModel(IModel* model) = 0;
    virtual void onDeviceLost() = 0;
    virtual void onDeviceReset() = 0;

protected:
    ~IModelManager() = default;
};

}  // namespace qel
