#include <stolvar/CStreamHelper.h>
#include <stolvar/FileSystem.h>
#include <stolvar/ICacheManager.h>
#include <stolvar/IIoRequestManager.h>
#include <stolvar/MemoryStream.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace stolvar {

namespace {

// One loader thread reads requests in the order they were made. A request
// moves from the queue to the active list while it is read and decoded, then
// to the completed list until the client's pump delivers it. Sinks are always
// called without the lock held: they re-enter (cancel, new requests).
class IoRequestManager : public IIoRequestManager {
public:
    ~IoRequestManager() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
        std::thread loader = std::move(m_thread);
        lock.unlock();
        if (loader.joinable()) loader.join();
        // Sinks may be gone by now: undelivered completions are dropped quietly.
        for (Completion& c : m_completed) {
            if (c.stream) c.stream->release();
        }
    }

    bool request(const char* file, IAsynStreamSink* sink, void* userData, u8 flag, int priority,
                 int mode) override {
        if (!file || !*file || !sink) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop) return false;
        m_queue.push_back(Request{++m_lastId, file, sink, userData, flag, priority, mode});
        if (!m_synchronous) startLoader();
        m_wake.notify_all();
        return true;
    }

    void cancelRequest(const char* file, IAsynStreamSink* sink) override {
        if (!file || !sink) return;
        std::vector<Stream*> dropped;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            auto matches = [&](const Request& r) { return r.sink == sink && r.file == file; };
            for (auto it = m_queue.begin(); it != m_queue.end();) {
                it = matches(*it) ? m_queue.erase(it) : std::next(it);
            }
            for (auto it = m_completed.begin(); it != m_completed.end();) {
                if (matches(it->request)) {
                    if (it->stream) dropped.push_back(it->stream);
                    it = m_completed.erase(it);
                } else {
                    ++it;
                }
            }
            std::vector<std::uint64_t> cancelled;
            for (Active& a : m_active) {
                if (matches(a.request)) {
                    a.cancelled = true;
                    cancelled.push_back(a.request.id);
                }
            }
            if (m_delivering.id && matches(m_delivering)) cancelled.push_back(m_delivering.id);
            // A decode or delivery of this request running on another thread
            // finishes first; one running on this thread (cancel from inside
            // the callback) is not waited for, or the thread would wait on itself.
            const std::thread::id self = std::this_thread::get_id();
            m_changed.wait(lock, [&] {
                for (const Active& a : m_active) {
                    if (a.decoding && a.thread != self && isIn(a.request.id, cancelled)) return false;
                }
                return !(m_delivering.id && m_deliveringThread != self && isIn(m_delivering.id, cancelled));
            });
        }
        for (Stream* s : dropped) s->release();
    }

    int pump() override {
        std::size_t toRead = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_synchronous) toRead = m_queue.size();
        }
        // Requests made by the callbacks of this pump wait for the next one.
        for (std::size_t i = 0; i < toRead; ++i) {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_synchronous || m_queue.empty()) break;
            if (!processFront(lock)) break;
        }

        int delivered = 0;
        std::size_t toDeliver;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            toDeliver = m_completed.size();
        }
        for (std::size_t i = 0; i < toDeliver; ++i) {
            Completion c;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_completed.empty()) break;
                c = std::move(m_completed.front());
                m_completed.pop_front();
                m_delivering = c.request;
                m_deliveringThread = std::this_thread::get_id();
            }
            if (c.stream) c.stream->seekToBegin();
            c.request.sink->onRequest(c.stream, c.request.userData);
            if (c.stream) c.stream->release();
            ++delivered;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_delivering = Request{};
            m_changed.notify_all();
        }
        // The frame's safe point for the cache budget: on the client's
        // thread, with no completion running.
        getCacheManager()->trim();
        return delivered;
    }

    void setSynchronous(bool on) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_synchronous = on;
        if (!on && !m_queue.empty()) startLoader();
        m_wake.notify_all();
    }

    bool waitIdle(int timeoutMs) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto idle = [&] { return m_queue.empty() && m_active.empty(); };
        // Nothing moves on its own in synchronous mode: no point in waiting.
        if (m_synchronous || m_stop) return idle();
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), idle);
    }

    int getPendingCount() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<int>(m_queue.size() + m_active.size() + m_completed.size());
    }

private:
    struct Request {
        std::uint64_t id = 0;
        std::string file;
        IAsynStreamSink* sink = nullptr;
        void* userData = nullptr;
        u8 flag = 0;
        int priority = 0;
        int mode = 0;
    };
    struct Active {
        Request request;
        bool cancelled = false;
        bool decoding = false;
        std::thread::id thread;
    };
    struct Completion {
        Request request;
        Stream* stream = nullptr;
    };

    static bool isIn(std::uint64_t id, const std::vector<std::uint64_t>& ids) {
        for (std::uint64_t i : ids) {
            if (i == id) return true;
        }
        return false;
    }

    // Called with the lock held, returns with it held. Reads the front request
    // whole, decodes it and queues its completion unless it was cancelled.
    bool processFront(std::unique_lock<std::mutex>& lock) {
        m_active.push_back(Active{std::move(m_queue.front()), false, false, {}});
        m_queue.pop_front();
        auto active = std::prev(m_active.end());
        const Request& r = active->request;
        lock.unlock();

        Stream* stream = readWhole(r.file.c_str());

        lock.lock();
        if (stream && !active->cancelled) {
            active->decoding = true;
            active->thread = std::this_thread::get_id();
            lock.unlock();
            stream->seekToBegin();
            r.sink->onDecode(stream, r.userData);
            lock.lock();
            active->decoding = false;
        }
        if (active->cancelled) {
            if (stream) {
                lock.unlock();
                stream->release();
                lock.lock();
            }
        } else {
            m_completed.push_back(Completion{r, stream});
        }
        m_active.erase(active);
        m_changed.notify_all();
        return true;
    }

    // The whole file in memory, or null when it cannot be read.
    static Stream* readWhole(const char* file) {
        CStreamHelper in(getFileSystem()->open(file, OM_READ | OM_BINARY | OM_EXISTING));
        if (!in) return nullptr;
        u32 length = in->getLength();
        MemoryStream* data = new MemoryStream(length);
        if (length > 0 && data->readFrom(*in.get(), length) != length) {
            data->release();
            return nullptr;
        }
        data->seekToBegin();
        return data;
    }

    void loaderMain() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [&] { return m_stop || (!m_synchronous && !m_queue.empty()); });
            if (m_stop) return;
            processFront(lock);
        }
    }

    // Called with the lock held.
    void startLoader() {
        if (m_thread.joinable() || m_stop) return;
        try {
            m_thread = std::thread([this] { loaderMain(); });
        } catch (const std::system_error&) {
            // No thread to be had: the pump does the reading instead.
            m_synchronous = true;
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;     // the loader waits here for work
    std::condition_variable m_changed;  // a request finished a step
    std::deque<Request> m_queue;
    std::list<Active> m_active;
    std::deque<Completion> m_completed;
    Request m_delivering;  // id 0: none
    std::thread::id m_deliveringThread;
    std::uint64_t m_lastId = 0;
    bool m_synchronous = false;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace

// A static object, so the loader thread is stopped and joined when the
// process exits.
IIoRequestManager* getIoRequestManager() {
    static IoRequestManager instance;
    return &instance;
}

}  // namespace stolvar
