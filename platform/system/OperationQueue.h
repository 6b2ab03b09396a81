#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Operations with dependencies and the queues that run them. An operation
// runs once: on a queue's worker when every operation it depends on has
// finished, or on the caller's thread with start(). All state is kept under
// one process-wide lock that is never held while an operation's body runs.
class Operation : public std::enable_shared_from_this<Operation>
{
public:
    Operation() = default;
    virtual ~Operation();
    Operation(const Operation &) = delete;
    Operation &operator=(const Operation &) = delete;

    // Before the operation is started or queued.
    void addDependency(const std::shared_ptr<Operation> &other);
    std::vector<std::shared_ptr<Operation>> dependencies() const;

    bool isReady() const;
    bool isExecuting() const;
    bool isFinished() const;
    bool isCancelled() const;
    // A cancelled operation that has not begun finishes without its body.
    void cancel();

    // Runs the body on the calling thread, after its dependencies have
    // finished (waiting for them). Does nothing when it already ran.
    void start();
    void waitUntilFinished() const;

protected:
    virtual void main() = 0;

private:
    friend class OperationQueue;
    enum class State { Pending, Queued, Executing, Finished };
    bool readyLocked() const;
    // Claims the operation for running; false when someone else has.
    bool claimLocked();
    void run();
    void runBody();
    void finishLocked();

    std::vector<std::shared_ptr<Operation>> m_dependencies;
    State m_state = State::Pending;
    bool m_cancelled = false;
};

// An operation whose body is a function.
class BlockOperation : public Operation
{
public:
    explicit BlockOperation(std::function<void()> block) : m_block(std::move(block)) {}
    static std::shared_ptr<BlockOperation> create(std::function<void()> block)
    {
        return std::make_shared<BlockOperation>(std::move(block));
    }

protected:
    void main() override
    {
        if (m_block)
            m_block();
    }

private:
    std::function<void()> m_block;
};

// Runs its operations on workers of its own (up to the concurrency limit,
// started on demand, all returned when the queue goes; the threads they run
// on are kept a while for other queues), each as soon as it is ready, in the
// order added among the ready ones.
class OperationQueue
{
public:
    // The service classes of the platform's queues (the codes it uses).
    enum class QualityOfService { UserInteractive = 33, UserInitiated = 25, Default = -1, Utility = 17, Background = 9 };

    // 0: as many workers as the machine has processors.
    explicit OperationQueue(const QString &name = QString(), int maxConcurrentOperations = 0,
                            QualityOfService qos = QualityOfService::Default);
    // Waits for every queued operation, then joins the workers.
    ~OperationQueue();
    OperationQueue(const OperationQueue &) = delete;
    OperationQueue &operator=(const OperationQueue &) = delete;

    QString name() const { return m_name; }
    QualityOfService qualityOfService() const { return m_qos; }
    int maxConcurrentOperationCount() const { return m_maxWorkers; }

    void addOperation(const std::shared_ptr<Operation> &operation);
    void addOperations(const std::vector<std::shared_ptr<Operation>> &operations, bool waitUntilFinished);
    void waitUntilAllOperationsAreFinished();
    int operationCount() const;

private:
    void workerLoop();
    void startWorkerLocked();

    const QString m_name;
    const int m_maxWorkers;
    const QualityOfService m_qos;
    std::vector<std::shared_ptr<Operation>> m_pending;
    int m_running = 0;
    int m_idle = 0;
    bool m_stopping = false;
    // Workers started, and those not yet returned (kept threads run them).
    int m_started = 0;
    int m_live = 0;
};
