/*
 * Keeps every thread started through it in one registry until it has been joined. A thread reports
 * its id when its body ends, and the next start() joins those that reported. joinAll() takes the
 * whole map, runs the stop functions, joins, and repeats until no thread is left. One mutex guards
 * the map and the list of finished ids, and no join happens under it, because an ending thread
 * needs it to report.
 */
#include "XpcThreads.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

class Registry
{
public:
    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    ~Registry() { joinAll(); }

    void start(std::function<void()> body, std::function<void()> stop)
    {
        // Called before the lock is taken, since it locks the same non-recursive mutex itself.
        reapFinished();
        std::lock_guard<std::mutex> g(m_mutex);
        const std::uint64_t id = m_nextId++;
        Entry &entry = m_threads[id];
        entry.stop = std::move(stop);
        // The mutex is still held here, so even a body that ends at once waits in finished() until
        // its entry is complete.
        entry.thread = std::thread([this, id, body = std::move(body)]() mutable {
            {
                // What the body holds goes before the thread says it is done.
                std::function<void()> run = std::move(body);
                run();
            }
            finished(id);
        });
    }

    void joinAll()
    {
        m_stopping = true;
        // A thread being stopped may have started another, so the map is looked at again after
        // each round; the stopping flag drops only once it is found empty.
        for (;;) {
            std::map<std::uint64_t, Entry> all;
            {
                std::lock_guard<std::mutex> g(m_mutex);
                if (m_threads.empty()) {
                    m_stopping = false;
                    return;
                }
                all.swap(m_threads);
                m_finished.clear();
            }
            // All stop functions run before the first join, so the threads wind down together and
            // one may wait for another to end.
            for (auto &item : all) {
                if (item.second.stop)
                    item.second.stop();
            }
            for (auto &item : all)
                item.second.thread.join();
        }
    }

    bool isStopping() const { return m_stopping; }

    int running()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return int(m_threads.size());
    }

private:
    struct Entry
    {
        std::thread thread;
        std::function<void()> stop;
    };

    void finished(std::uint64_t id)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // After joinAll() has taken the entry it also does the join, so the id is not queued.
        if (m_threads.count(id))
            m_finished.push_back(id);
    }

    // Joins, outside the lock, the threads that said they are done; each is
    // at most leaving its last function.
    void reapFinished()
    {
        std::vector<std::thread> done;
        {
            std::lock_guard<std::mutex> g(m_mutex);
            for (std::uint64_t id : m_finished) {
                auto it = m_threads.find(id);
                if (it == m_threads.end())
                    continue;
                done.push_back(std::move(it->second.thread));
                m_threads.erase(it);
            }
            m_finished.clear();
        }
        for (std::thread &t : done)
            t.join();
    }

    std::atomic<bool> m_stopping {false};
    std::mutex m_mutex;
    std::uint64_t m_nextId = 1;
    std::map<std::uint64_t, Entry> m_threads;
    std::vector<std::uint64_t> m_finished;
};

} // namespace

namespace XpcThreads {

void start(std::function<void()> body, std::function<void()> stop)
{
    Registry::instance().start(std::move(body), std::move(stop));
}

void joinAll()
{
    Registry::instance().joinAll();
}

bool isStopping()
{
    return Registry::instance().isStopping();
}

int running()
{
    return Registry::instance().running();
}

} // namespace XpcThreads
