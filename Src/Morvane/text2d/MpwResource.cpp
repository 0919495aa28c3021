/*
 * A named handle on an Mpw shared through the cache. load() first looks the name up in the cache;
 * if nothing is found, it asks the IO request manager for the file, and onRequest() creates and
 * caches the Mpw when the stream arrives. unload() cancels a request still pending and returns the
 * handle's reference through MpwCreater::discard. A copy loads the same name again and so takes a
 * reference of its own.
 */
#include <morvane/MpwResource.h>

#include "core/LibraryHeap.h"
#include "core/NameCompare.h"
#include "text2d/MpwLifetime.h"

#include <morvane/Mpw.h>
#include <morvane/MpwCreater.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/Perf.h>
#ifndef MORVANE_OLDER_BUILD
#include <stolvar/Profile.h>
#endif

namespace qel {

MORVANE_LIBRARY_HEAP_DEFINE(MpwResource)

namespace {
#ifdef MORVANE_OLDER_BUILD
const int REQUEST_MODE = 3;
#else
const int REQUEST_MODE = 0;
#endif
}  // namespace

MpwResource::MpwResource() : m_pMpw(nullptr), m_bCompleted(0), m_bRequested(0) {}

MpwResource::MpwResource(const MpwResource& other) : MpwResource()
{
    if (!other.m_name.empty()) load(other.m_name, 0);
}

MpwResource& MpwResource::operator=(const MpwResource& other)
{
    if (this == &other) return *this;
    unload();
    if (!other.m_name.empty()) load(other.m_name, 0);
    return *this;
}

MpwResource::~MpwResource() { unload(); }

// A name that matches, ignoring case, keeps what is held, unless that animation was left inert.
bool MpwResource::load(const std::string& name, int priority)
{
    if (name.empty()) return false;
    // An animation left inert by the release of its engine is loaded anew.
    if (compareNameNoCase(name.c_str(), name.size(), m_name.c_str(), m_name.size()) == 0 &&
        !(m_pMpw && MpwLifetime::isInert(*m_pMpw)))
        return true;
    unload();
    m_name = name;
    // A cache hit takes its own reference, which unload() later gives back.
    if (Mpw* found = MpwCreater::request(m_name)) {
        m_pMpw = found;
        return true;
    }
    m_bRequested = 1;
    m_bCompleted = 0;
#ifdef MORVANE_OLDER_BUILD
    // In this build, with that perf option off, the call returns false with the request marked as
    // pending, and no request is made.
    if (!(stolvar::getPerfOption() & stolvar::PERF_MPW_REQUESTS)) return false;
#endif
    if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager())
        io->request(m_name.c_str(), this, nullptr, 1, priority, REQUEST_MODE);
    return true;
}

bool MpwResource::unload()
{
    if (m_bRequested && !m_bCompleted) {
        if (stolvar::IIoRequestManager* io = stolvar::getIoRequestManager()) io->cancelRequest(m_name.c_str(), this);
    }
    if (m_pMpw) {
        MpwCreater::discard(m_pMpw);
        m_pMpw = nullptr;
    }
    m_name.clear();
    return true;
}

// Another handle may have cached the same name while this request was pending; that entry is then
// used instead of building a second animation.
void MpwResource::onRequest(stolvar::Stream* stream, void*)
{
    m_bCompleted = 1;
    if (!stream || m_pMpw) return;
    if (Mpw* found = MpwCreater::request(m_name)) {
        m_pMpw = found;
        return;
    }
#ifndef MORVANE_OLDER_BUILD
    stolvar::ppSample sample("MpwResource::onRequest");
#endif
    Mpw* created = MpwCreater::create(stream, m_name);
    if (!created) return;
    if (!MpwCreater::cache(created)) {
        // Not in the cache, so no discard would ever free it.
        created->release();
        return;
    }
    m_pMpw = created;
}

void MpwResource::onDecode(stolvar::Stream*, void*) {}

}  // namespace qel
