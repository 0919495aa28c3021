// The module's exports: the render system the engine asks for, and the test
// control the test helpers find by name.
#include "CallText.h"
#include "Control.h"
#include "RefRenderSystem.h"

#include <morvane/RenderSystemParams.h>

#include <memory>

// Unmangled names with default visibility, so the engine and the test helpers can find both
// exports by name in the shared object.
#define REFRENDER_EXPORT extern "C" __attribute__((visibility("default")))

REFRENDER_EXPORT qel::IRenderSystem* createRenderSystem(qel::RenderSystemParams* params) {
    using namespace refrender;
    Control& control = Control::instance();
    control.count();
    // The params address and bytes are noted before the failure check, so tests see them even when
    // creation is made to fail.
    control.noteParams(params, params, sizeof(qel::RenderSystemParams));
    RefRenderSystem* rs = nullptr;
    if (!control.shouldFail("createRenderSystem"))
        rs = control.adopt(std::make_unique<RefRenderSystem>(control, params), "createRenderSystem");
    if (control.recording()) {
        std::vector<std::string> args{params ? "params" : "null"};
        const std::string result = rs ? rs->label() : "null";
        // A created system is passed as the call's target; a failed creation is recorded with no
        // target and the result "null".
        Call& c = rs ? control.record(rs, false, "createRenderSystem", std::move(args), result)
                     : control.record(nullptr, false, "createRenderSystem", std::move(args), result);
        // The record keeps the params pointer and, when it is non-null, a copy of the structure's
        // bytes as they were at the call.
        c.pointer = params;
        if (params) {
            const unsigned char* b = reinterpret_cast<const unsigned char*>(params);
            c.bytes.assign(b, b + sizeof(qel::RenderSystemParams));
        }
    }
    return rs;
}

// Hands out the single Control, which is never destroyed, so the pointer stays usable for the
// whole process.
REFRENDER_EXPORT refrender::IControl* refrenderControl() { return &refrender::Control::instance(); }
