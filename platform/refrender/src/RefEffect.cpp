/*
 * Implements the effect's calls on top of the Control. Each call first asks the control to enter
 * and, where the call can fail, whether a failure rule fires; only then is the ObjectInfo changed.
 * When recording is on, the call is recorded with its arguments and result, even if it was
 * refused. begin, beginPass, endPass and end track the begun and inPass flags and report calls
 * made out of order as misuse. Matrices are stored by name as flat float arrays, 16 floats per
 * matrix.
 */
#include "RefEffect.h"

#include "CallText.h"
#include "Control.h"

#include <morvane/Matrix4.h>

namespace refrender {

namespace {
// An effect has at most a few hundred constants; a longer array is a fault.
const unsigned MAX_MATRICES = 4096;
}  // namespace

RefEffect::RefEffect(Control& control, const char* path) : RefObject(Kind::Effect), m_control(control) {
    // A null path is kept as an empty string.
    m_info.path = path ? path : "";
}

bool RefEffect::begin(unsigned* passes) {
    bool ok = false;
    if (m_control.enter(this, "begin") && !m_control.shouldFail("begin")) {
        // A second begin is reported as misuse but still succeeds and takes a fresh pass count.
        if (m_info.begun) m_control.misuse("begin of " + m_info.label + " twice without end");
        m_info.begun = true;
        // The pass count comes from the control on each begin and bounds beginPass until the next
        // begin.
        m_passes = m_control.effectPasses();
        if (passes) *passes = m_passes;
        ok = true;
    }
    // A null passes pointer is recorded as the argument null. The result is the pass count on
    // success, otherwise false.
    if (m_control.recording())
        m_control.record(this, true, "begin", passes ? std::vector<std::string>() : std::vector<std::string>{"null"},
                         ok ? num(m_passes) : "false");
    return ok;
}

void RefEffect::end() {
    if (m_control.enter(this, "end")) {
        if (!m_info.begun) m_control.misuse("end of " + m_info.label + " without begin");
        if (m_info.inPass) m_control.misuse("end of " + m_info.label + " inside a pass");
        m_info.begun = false;
        m_info.inPass = false;
    }
    if (m_control.recording()) m_control.record(this, true, "end", {});
}

bool RefEffect::beginPass(unsigned pass) {
    bool ok = false;
    if (m_control.enter(this, "beginPass") && !m_control.shouldFail("beginPass")) {
        if (!m_info.begun) m_control.misuse("beginPass of " + m_info.label + " without begin");
        if (m_info.inPass) m_control.misuse("beginPass of " + m_info.label + " inside a pass");
        // Even after a misuse report the pass starts if the effect is begun and the number is in
        // range; with 2 passes, pass 1 succeeds and pass 2 fails.
        ok = m_info.begun && pass < m_passes;
        if (ok) m_info.inPass = true;
    }
    if (m_control.recording()) m_control.record(this, true, "beginPass", {num(pass)}, flag(ok));
    return ok;
}

void RefEffect::endPass() {
    if (m_control.enter(this, "endPass")) {
        if (!m_info.inPass) m_control.misuse("endPass of " + m_info.label + " without beginPass");
        m_info.inPass = false;
    }
    if (m_control.recording()) m_control.record(this, true, "endPass", {});
}

bool RefEffect::setMatrix(const char* name, const qel::Matrix4& matrix) {
    bool ok = false;
    if (m_control.enter(this, "setMatrix") && !m_control.shouldFail("setMatrix") && name) {
        const float* f = &matrix.m[0][0];
        // Indexing by name adds the entry on first use and replaces its 16 floats on later calls.
        m_info.matrices[name].assign(f, f + 16);
        ok = true;
    }
    if (m_control.recording())
        m_control.record(this, true, "setMatrix", {quoted(name), refrender::matrix(matrix)}, flag(ok));
    return ok;
}

bool RefEffect::setMatrixArray(const char* name, const qel::Matrix4* matrices, unsigned count) {
    bool ok = false;
    // A null array is accepted only with a count of zero, which leaves an empty entry under the
    // name.
    if (m_control.enter(this, "setMatrixArray") && !m_control.shouldFail("setMatrixArray") && name &&
        (matrices || count == 0)) {
        // Over the limit, the misuse is reported, the stored entry is left as it was and false is
        // returned.
        if (count > MAX_MATRICES) {
            m_control.misuse("setMatrixArray of " + m_info.label + " with " + num(count) + " matrices");
        } else {
            std::vector<float>& v = m_info.matrices[name];
            // The entry is cleared first so a shorter array leaves no old values behind; 3
            // matrices give 48 floats.
            v.clear();
            for (unsigned i = 0; i < count; ++i) v.insert(v.end(), &matrices[i].m[0][0], &matrices[i].m[0][0] + 16);
            ok = true;
        }
    }
    if (m_control.recording())
        m_control.record(this, true, "setMatrixArray", {quoted(name), data(matrices), num(count)}, flag(ok));
    return ok;
}

bool RefEffect::setTechnique(const char* name) {
    bool ok = false;
    if (m_control.enter(this, "setTechnique") && !m_control.shouldFail("setTechnique") && name) {
        // Only the name is kept; nothing checks that such a technique exists.
        m_info.technique = name;
        ok = true;
    }
    if (m_control.recording()) m_control.record(this, true, "setTechnique", {quoted(name)}, flag(ok));
    return ok;
}

}  // namespace refrender
