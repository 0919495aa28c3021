#pragma once
#include <qgdi/GdiBackend.h>

namespace qgdi {

// Fonts from the regular DejaVu files in the font folder: face names map to
// files, bold and italic are synthesised from the outline, underline and
// strike-out are drawn as bars. Characters the font lacks are measured and
// drawn as its missing-glyph box.
class FreetypeGdiBackend : public IGdiBackend {
public:
    GdiFace* createFace(const FontRequest& request) override;

    // The font file (in the font folder) that stands in for a face name;
    // names not listed go by pitch and family.
    static const char* fileForFace(const std::string& faceName, DWORD pitchAndFamily);
};

}  // namespace qgdi
