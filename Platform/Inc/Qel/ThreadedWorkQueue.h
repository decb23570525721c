#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "Qel/Allocated.h"
#include "Qel/ConstString.h"
#include "Qel/IThreadedQueueRequest.h"
#include "Qel/InterfaceRef.h"
#include "Qel/PlatformExport.h"

namespace Qel
{

/// A queue served by one background thread. Requests run one at a time, in the
/// order queued. Pause holds the worker before its next request; Resume lets it
/// go on. After Stop returns no further request runs and the queued ones are
/// released unrun (one queued by another thread while Stop runs may be held
/// until the queue is destroyed). At most kCapacity requests wait at once. An
/// exception escaping Process is dropped and the next request runs. Every
/// operation may be called from any thread.
///
/// A counted object (held by InterfaceRef<ThreadedWorkQueue>): the count starts
/// at 0, the last Release deletes it. QueryInterface answers QelUnknown only.
class VOREL_PLATFORM_API ThreadedWorkQueue : public QelUnknown, public Allocated<ThreadedWorkQueue>
{
public:
    ThreadedWorkQueue();
    /// Stops the queue if it still runs, and so (unless run on the worker)
    /// returns only once no request of the queue runs any more.
    ~ThreadedWorkQueue() override;
    ThreadedWorkQueue(const ThreadedWorkQueue&) = delete;
    ThreadedWorkQueue& operator=(const ThreadedWorkQueue&) = delete;

    void AddRef() override;
    void Release() override;
    int QueryInterface(const InterfaceID& inID, void** outObject) override;

    /// Starts the worker. inPriority is kept and applied to the thread as far
    /// as the OS lets an unprivileged process (higher numbers run sooner; on
    /// Linux a lower number raises the thread's nice value). inThreadCount 0
    /// means one thread; the queue always runs one. False when the thread
    /// cannot be started or the queue was started before.
    bool Initialize(int inPriority, int inThreadCount, const ConstString& inName,
                    const ConstString& inCategory = ConstString());

    /// Queues a request; false when the queue is not running (not initialised,
    /// or stopped), when kCapacity requests are already waiting, or when the
    /// request is empty. Takes no lock and allocates nothing, so a render
    /// thread may queue: it never waits for the worker.
    bool QueueRequest(InterfaceRef<IThreadedQueueRequest> inRequest);

    /// How many requests may wait at once.
    static constexpr std::size_t kCapacity = 32768;

    /// Holds requests back until Resume.
    void Pause();
    /// Runs requests again.
    void Resume();
    /// Waits for the request that is running to finish, also one whose worker
    /// stopped the queue itself. May be called from the worker (from inside
    /// Process): it then returns at once, and the worker finishes the current
    /// request and exits without running another.
    void Stop();

    /// The priority the queue was made with.
    int GetPriority() const;
    /// True between Start and Stop.
    bool IsRunning() const;
    /// True on this queue's worker thread (inside a request's Process, or a
    /// call made from it). Lock-free.
    bool IsWorkerThread() const noexcept;
    /// The name and category given to Initialize (empty before).
    ConstString GetName() const;
    /// The category the queue was made with.
    ConstString GetCategory() const;

private:
    std::atomic<int32_t> mRefCount{0};
    struct Impl;
    /// Shared with the worker, which may outlive the queue when it stopped it.
    std::shared_ptr<Impl> mImpl;
};

} // namespace Qel
