#pragma once
// A rectangle of the screen with a background colour. Cameras bound to a
// viewport take their aspect from it; changing its size tells every one of
// them to recompute.
//
//   Viewport* vp = engine->createViewport();
//   vp->setValues(0, 0, 800, 600);
//   Camera* cam = engine->createCamera(vp);
//   ...
//   cam->release();
//   vp->release();            // either order: neither keeps a dangling pointer
#include <morvane/Export.h>
#include <morvane/LibraryHeap.h>
#include <morvane/Color4.h>

#include <cstdint>

namespace qel {

class Camera;

class MORVANE_API Viewport {
public:
    // Clients may make a viewport with new; release() deletes it.
    MORVANE_LIBRARY_HEAP

    // Left 0, top 0, width 1, height 1, cleared every frame, white with alpha 0.
    Viewport();
    // The copy has the same rectangle and colour but no camera: the cameras
    // stay bound to the original.
    Viewport(const Viewport& other);
    Viewport& operator=(const Viewport& other);
    // Unbinds every camera still bound here.
    ~Viewport();

    int getLeft() const { return m_left; }
    int getTop() const { return m_top; }
    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    void setLeft(int left);
    void setTop(int top);
    void setWidth(int width);
    void setHeight(int height);
    void setValues(int left, int top, int width, int height);
    void getValues(int& left, int& top, int& width, int& height) const;

    void setBackgroundColor(const Color4& color) { m_backgroundColor = color; }
    const Color4& getBackgroundColor() const { return m_backgroundColor; }
    void setClearEveryFrame(bool clear) { m_clearEveryFrame = clear ? 1 : 0; }
    bool getClearEveryFrame() const { return m_clearEveryFrame != 0; }

    // The camera bound most recently, or null.
    Camera* getCamera() const { return m_pCamera; }

    // Destroys and frees a viewport made by IMorvane::createViewport.
    void release();

private:
    friend class Camera;
    // Called by the camera that binds itself here.
    void setCamera(Camera* camera);
    // Called by a camera that leaves this viewport.
    void removeCamera(Camera* camera);
    void cameraNeedsUpdate();

    std::int32_t m_left;
    std::int32_t m_top;
    std::int32_t m_width;
    std::int32_t m_height;
    std::uint8_t m_clearEveryFrame;
    Color4 m_backgroundColor;
    // Head of the chain of bound cameras (Camera::m_pNextCamera).
    Camera* m_pCamera;
};

}  // namespace qel
