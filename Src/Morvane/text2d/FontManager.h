#pragma once
#include <morvane/IFontManager.h>

#include <vector>

namespace qel {

// Keeps the live fonts (not owned) so that they can be flushed and told of
// device loss and reset together, and holds the batch mode shared by all.
class FontManager : public IFontManager {
public:
    FontManager() = default;
    // Forgets the fonts without touching them: they belong to the client.
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    IFont* createFont(IRenderSystem* rs, int type, const char* name, int size, int flags, const void* params,
                      int paramsSize) override;
    void flushAll(int unused) override;
    void onDeviceLost() override;
    void onDeviceReset() override;
    int setBatchMode(int mode) override;

    // Fonts register in their constructors and leave in their destructors.
    void addFont(IFont* font);
    void removeFont(IFont* font);
    std::size_t getFontCount() const { return m_fonts.size(); }

    // 0: submission order; 1: per texture at flush; other values drop quads.
    static int s_batchMode;

private:
    std::vector<IFont*> m_fonts;
};

}  // namespace qel
