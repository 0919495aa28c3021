#include <stolvar/Profile.h>

#ifndef STOLVAR_OLDER_INTERFACE
#include <mutex>

namespace stolvar {

namespace {

// Keeps the names of the latest samples begun in a ring of reused strings, so
// a sample taken every frame costs no allocation once the ring is warm and
// the record never grows without bound.
class Profile : public IProfile {
public:
    void beginSample(const char* name) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ring[m_next % kCapacity].assign(name ? name : "");
        ++m_next;
        ++m_depth;
    }

    void endSample() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_depth > 0) --m_depth;
    }

    std::vector<std::string> getSampleNames() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> names;
        std::size_t count = m_next < kCapacity ? m_next : kCapacity;
        names.reserve(count);
        for (std::size_t i = m_next - count; i < m_next; ++i) names.push_back(m_ring[i % kCapacity]);
        return names;
    }

    void clearSamples() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_next = 0;
    }

private:
    static constexpr std::size_t kCapacity = 4096;
    std::mutex m_mutex;
    std::string m_ring[kCapacity];
    std::size_t m_next = 0;
    std::size_t m_depth = 0;
};

}  // namespace

// Never destroyed: samples may still be taken on a loader thread at exit.
IProfile* getProfile() {
    static Profile* const instance = new Profile();
    return instance;
}

}  // namespace stolvar
#endif
