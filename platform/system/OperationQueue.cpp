#include "OperationQueue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace {

// One lock and one signal for every operation and queue: finishing any
// operation can make operations on any queue ready. Never destroyed: queues
// held by other process-wide objects end after every static of this file.
std::mutex &opMutex()
{
    static std::mutex *m = new std::mutex;
    return *m;
}

std::condition_variable &opChanged()
{
    static std::condition_variable *cv = new std::condition_variable;
    return *cv;
}

// Threads kept for the queues' workers: queues are often made for a single
// operation, and starting a thread for each costs more than the work. A
// worker whose queue is done waits here a while for another queue's work.
// Never destroyed, like the lock above.
class WorkerThreads
{
public:
    static WorkerThreads &shared()
    {
        static WorkerThreads *threads = new WorkerThreads;
        return *threads;
    }

    void run(std::function<void()> job)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_jobs.push_back(std::move(job));
        if (m_idle > int(m_jobs.size()) - 1) {
            m_cv.notify_one();
            return;
        }
        std::thread([this] { loop(); }).detach();
    }

private:
    static constexpr std::chrono::seconds kKeep {10};

    void loop()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        for (;;) {
            ++m_idle;
            const bool got = m_cv.wait_for(l, kKeep, [this] { return !m_jobs.empty(); });
            --m_idle;
            if (!got)
                return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            l.unlock();
            job();
            job = nullptr;
            l.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    int m_idle = 0;
};

} // namespace

Operation::~Operation() = default;

void Operation::addDependency(const std::shared_ptr<Operation> &other)
{
    if (!other || other.get() == this)
        return;
    std::lock_guard<std::mutex> g(opMutex());
    m_dependencies.push_back(other);
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return m_dependencies;
}

bool Operation::readyLocked() const
{
    return std::all_of(m_dependencies.begin(), m_dependencies.end(),
                       [](const std::shared_ptr<Operation> &d) { return d->m_state == State::Finished; });
}

bool Operation::isReady() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return readyLocked();
}

bool Operation::isExecuting() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return m_state == State::Executing;
}

bool Operation::isFinished() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return m_state == State::Finished;
}

bool Operation::isCancelled() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return m_cancelled;
}

void Operation::cancel()
{
    std::lock_guard<std::mutex> g(opMutex());
    m_cancelled = true;
}

bool Operation::claimLocked()
{
    if (m_state == State::Executing || m_state == State::Finished)
        return false;
    m_state = State::Executing;
    return true;
}

void Operation::runBody()
{
    bool skip;
    {
        std::lock_guard<std::mutex> g(opMutex());
        skip = m_cancelled;
    }
    if (!skip)
        main();
}

void Operation::finishLocked()
{
    m_state = State::Finished;
    opChanged().notify_all();
}

void Operation::run()
{
    runBody();
    std::lock_guard<std::mutex> g(opMutex());
    finishLocked();
}

void Operation::start()
{
    {
        std::unique_lock<std::mutex> l(opMutex());
        opChanged().wait(l, [this] { return readyLocked() || m_state != State::Pending; });
        if (!claimLocked())
            return;
    }
    run();
}

void Operation::waitUntilFinished() const
{
    std::unique_lock<std::mutex> l(opMutex());
    opChanged().wait(l, [this] { return m_state == State::Finished; });
}

OperationQueue::OperationQueue(const QString &name, int maxConcurrentOperations, QualityOfService qos)
    : m_name(name),
      m_maxWorkers(maxConcurrentOperations > 0 ? maxConcurrentOperations
                                               : int(std::max(1u, std::thread::hardware_concurrency()))),
      m_qos(qos)
{
}

OperationQueue::~OperationQueue()
{
    waitUntilAllOperationsAreFinished();
    std::unique_lock<std::mutex> l(opMutex());
    m_stopping = true;
    opChanged().notify_all();
    opChanged().wait(l, [this] { return m_live == 0; });
}

void OperationQueue::startWorkerLocked()
{
    ++m_started;
    ++m_live;
    WorkerThreads::shared().run([this] { workerLoop(); });
}

void OperationQueue::addOperation(const std::shared_ptr<Operation> &operation)
{
    addOperations({operation}, false);
}

void OperationQueue::addOperations(const std::vector<std::shared_ptr<Operation>> &operations, bool waitUntilFinished)
{
    {
        std::lock_guard<std::mutex> g(opMutex());
        for (const auto &op : operations) {
            if (!op || op->m_state != Operation::State::Pending)
                continue;
            op->m_state = Operation::State::Queued;
            m_pending.push_back(op);
        }
        // Idle workers take new work; otherwise one more, up to the limit
        // (a busy worker starts another when it finds more ready work).
        if (m_idle == 0 && m_started < m_maxWorkers && !m_pending.empty())
            startWorkerLocked();
        opChanged().notify_all();
    }
    if (!waitUntilFinished)
        return;
    for (const auto &op : operations)
        if (op)
            op->waitUntilFinished();
}

void OperationQueue::workerLoop()
{
    std::unique_lock<std::mutex> l(opMutex());
    for (;;) {
        auto ready = m_pending.end();
        ++m_idle;
        opChanged().wait(l, [&] {
            ready = std::find_if(m_pending.begin(), m_pending.end(),
                                 [](const std::shared_ptr<Operation> &op) { return op->readyLocked(); });
            return m_stopping || ready != m_pending.end();
        });
        --m_idle;
        if (ready == m_pending.end()) {
            // Stopping with nothing ready (everything ran: the destructor
            // waited); the queue is not touched after this.
            --m_live;
            opChanged().notify_all();
            return;
        }
        std::shared_ptr<Operation> op = *ready;
        m_pending.erase(ready);
        if (!op->claimLocked()) {
            opChanged().notify_all(); // started by hand: waiters on the queue may be done
            // The last holder may be this one: an operation's end can end
            // queues of its own, which take the lock.
            l.unlock();
            op.reset();
            l.lock();
            continue;
        }
        // More ready work than workers: start another one.
        if (m_idle == 0 && m_started < m_maxWorkers && !m_pending.empty())
            startWorkerLocked();
        ++m_running;
        l.unlock();
        op->runBody();
        l.lock();
        // Finished and no longer running in one step, so a waiter never
        // sees a finished operation still counted.
        op->finishLocked();
        --m_running;
        l.unlock();
        op.reset();
        l.lock();
    }
}

void OperationQueue::waitUntilAllOperationsAreFinished()
{
    std::unique_lock<std::mutex> l(opMutex());
    opChanged().wait(l, [this] { return m_pending.empty() && m_running == 0; });
}

int OperationQueue::operationCount() const
{
    std::lock_guard<std::mutex> g(opMutex());
    return int(m_pending.size()) + m_running;
}
