#include "ordered_runner.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "threads.hpp"

namespace levelkit::inspect {

bool runInOrder(const OrderedWork& run, std::size_t window) {
    Mutex mutex;
    Condition workReady;  // a slot in the window was freed
    Condition workDone;   // an index was finished
    std::size_t next = 0;
    std::size_t delivered = 0;
    std::vector<bool> done(run.count, false);

    const auto worker = [&] {
        mutex.lock();
        for (;;) {
            while (next < run.count && next >= delivered + window) {
                workReady.wait(mutex);
            }
            if (next >= run.count) {
                break;
            }
            const std::size_t index = next++;
            mutex.unlock();
            run.work(index);
            mutex.lock();
            done[index] = true;
            workDone.notifyAll();
        }
        mutex.unlock();
    };

    std::vector<std::unique_ptr<Thread>> threads;
    // A single worker is the calling thread itself: handing each index to a thread of its own and
    // back would cost two thread switches an index and gain nothing.
    const std::size_t wanted = run.jobs > 1 ? std::min<std::size_t>(run.jobs, run.count) : 0;
    // Room for every thread first: a started thread must never be dropped unjoined.
    threads.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
        try {
            auto thread = std::make_unique<Thread>(worker);
            if (!thread->started()) {
                break;
            }
            threads.push_back(std::move(thread));
        } catch (const std::exception&) {  // std::system_error, or std::bad_alloc
            break;
        }
    }
    if (threads.empty()) {
        for (std::size_t index = 0; index < run.count; ++index) {
            run.work(index);
            if (!run.deliver(index)) {
                return false;
            }
            run.tick(index + 1);
        }
        return true;
    }

    bool stopped = false;
    while (!stopped) {
        bool ready = false;
        {
            Locked locked(mutex);
            if (delivered == run.count) {
                break;
            }
            if (!done[delivered]) {
                workDone.waitFor(mutex, 100);
            }
            ready = done[delivered];
        }
        if (ready) {
            // Delivered outside the lock, so that the workers go on meanwhile.
            stopped = !run.deliver(delivered);
            Locked locked(mutex);
            if (stopped) {
                next = run.count;  // the workers finish what they hold and take nothing more
            } else {
                ++delivered;
            }
            workReady.notifyAll();
        }
        if (!stopped) {
            run.tick(delivered);
        }
    }
    for (const std::unique_ptr<Thread>& thread : threads) {
        thread->join();
    }
    return !stopped;
}

}  // namespace levelkit::inspect
