#pragma once
#ifndef STOLVAR_OLDER_INTERFACE
#include <string>
#include <vector>

namespace stolvar {

// Named samples. The stand-in records the names of the samples begun, in
// order, so tests can see which steps ran.
class IProfile {
public:
    virtual void beginSample(const char* name) = 0;
    virtual void endSample() = 0;

    virtual std::vector<std::string> getSampleNames() = 0;
    virtual void clearSamples() = 0;

protected:
    ~IProfile() = default;
};

IProfile* getProfile();

// Scoped sample.
class ppSample {
public:
    explicit ppSample(const char* name, int value = 0);
    ~ppSample();
    ppSample(const ppSample&) = delete;
    ppSample& operator=(const ppSample&) = delete;
};

}  // namespace stolvar
#endif
