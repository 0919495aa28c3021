#pragma once
#include <morvane/Export.h>


namespace qel {

class Matrix4;

// A shader effect of the render system.
class MORVANE_API IEffect {
public:
    virtual bool begin(unsigned* passes) = 0;
    virtual void end() = 0;
    // True when the pass runs.
    virtual bool beginPass(unsigned pass) = 0;
    virtual void endPass() = 0;
    virtual bool setMatrix(const char* name, const Matrix4& matrix) = 0;
    virtual bool setMatrixArray(const char* name, const Matrix4* matrices, unsigned count) = 0;
    virtual bool setTechnique(const char* name) = 0;

protected:
    ~IEffect() = default;
};

}  // namespace qel
