/*
 * A screen rectangle that keeps a singly linked list of the cameras bound to it, headed by
 * m_pCamera and chained through each camera's m_pNextCamera. Every change to the rectangle marks
 * each listed camera for update, and the destructor unbinds them all before the viewport goes.
 */
#include <morvane/Viewport.h>

#include "core/LibraryHeap.h"

#include <morvane/Camera.h>

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(Viewport)

Viewport::Viewport()
    : m_left(0),
      m_top(0),
      m_width(1),
      m_height(1),
      m_clearEveryFrame(1),
      m_backgroundColor(1.0f, 1.0f, 1.0f, 0.0f),
      m_pCamera(nullptr) {}

// A copy takes the rectangle, clear flag and colour but starts with no cameras, because a camera's
// single m_pNextCamera link lets it sit in only one list.
Viewport::Viewport(const Viewport& other)
    : m_left(other.m_left),
      m_top(other.m_top),
      m_width(other.m_width),
      m_height(other.m_height),
      m_clearEveryFrame(other.m_clearEveryFrame),
      m_backgroundColor(other.m_backgroundColor),
      m_pCamera(nullptr) {}

Viewport& Viewport::operator=(const Viewport& other) {
    // The cameras bound here stay bound here; only the values are taken.
    m_left = other.m_left;
    m_top = other.m_top;
    m_width = other.m_width;
    m_height = other.m_height;
    m_clearEveryFrame = other.m_clearEveryFrame;
    m_backgroundColor = other.m_backgroundColor;
    cameraNeedsUpdate();
    return *this;
}

// The loop ends only if each camera's unbind takes it off this list; otherwise it would keep
// calling the same head.
Viewport::~Viewport() {
    // A camera must never read a viewport that is gone.
    while (m_pCamera) m_pCamera->unbind();
}

void Viewport::setLeft(int left) {
    m_left = left;
    cameraNeedsUpdate();
}

void Viewport::setTop(int top) {
    m_top = top;
    cameraNeedsUpdate();
}

void Viewport::setWidth(int width) {
    m_width = width;
    cameraNeedsUpdate();
}

void Viewport::setHeight(int height) {
    m_height = height;
    cameraNeedsUpdate();
}

void Viewport::setValues(int left, int top, int width, int height) {
    m_left = left;
    m_top = top;
    m_width = width;
    m_height = height;
    cameraNeedsUpdate();
}

void Viewport::getValues(int& left, int& top, int& width, int& height) const {
    left = m_left;
    top = m_top;
    width = m_width;
    height = m_height;
}

// Deletes the viewport, so the caller's pointer must not be used afterwards; the destructor
// unbinds any bound cameras.
void Viewport::release() { delete this; }

// Pushes the camera at the head of the list; camera must not be null.
void Viewport::setCamera(Camera* camera) {
    camera->m_pNextCamera = m_pCamera;
    m_pCamera = camera;
}

// Walks the links by address, so the head and inner links are unlinked the same way; a camera that
// is not in the list leaves it unchanged.
void Viewport::removeCamera(Camera* camera) {
    for (Camera** link = &m_pCamera; *link; link = &(*link)->m_pNextCamera) {
        if (*link == camera) {
            *link = camera->m_pNextCamera;
            camera->m_pNextCamera = nullptr;
            return;
        }
    }
}

void Viewport::cameraNeedsUpdate() {
    // Every camera bound here takes its aspect from this rectangle.
    for (Camera* c = m_pCamera; c; c = c->m_pNextCamera) c->setNeedUpdate(true);
}

}  // namespace qel
