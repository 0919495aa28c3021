#pragma once
// How an instance and a cloak take their model: the one found in the cache,
// or a new one that reads the information file and asks for its model file.
// Either way the taker becomes the model's observer and catches up at once
// with what the model already has.
#include "model/ModelManager.h"

#include <morvane/IModel.h>
#include <morvane/IModelObserver.h>

#include <string>

namespace stolvar {
class Stream;
}

namespace qel {

class ModelObservation {
public:
    // The tags the observer is registered under: one for a model that was
    // found, one for a model made here.
    struct Tags {
        const char* found;
        const char* created;
    };

    // slot holds the model before the observer first hears from it; preLoad
    // builds the taker's parts from the model's names and counts. False when
    // the model can be neither found nor made; slot is then left alone.
    template <class PreLoad>
    static bool take(IModelObserver* observer, IModel*& slot, const std::string& fileName, stolvar::Stream* info,
                     int priority, int requestArg, const Tags& tags, PreLoad preLoad)
    {
        IModelManager* manager = ModelManager::getInstance();
        if (!manager) return false;
        if (IModel* model = manager->findModel(fileName)) {
            slot = model;
            observe(model, observer, tags.found);
            // Whoever made the model asked for its file.
            if (model->getLoadState() == MODEL_STATE_READY)
                observer->onLoaded(true);
            else if (model->isInfoLoaded())
                preLoad();
            return true;
        }
        IModel* model = manager->createModel(fileName);
        if (!model) return false;
        slot = model;
        if (model->loadInfo(info)) preLoad();
        observe(model, observer, tags.created);
        model->requestLoad(1, priority, requestArg);
        return true;
    }

    // Adds the observer under its tag; the older build's models take no tag.
    static void observe(IModel* model, IModelObserver* observer, const char* tag)
    {
#ifndef MORVANE_OLDER_BUILD
        model->addObserver(observer, tag);
#else
        (void)tag;
        model->addObserver(observer);
#endif
    }
};

}  // namespace qel
