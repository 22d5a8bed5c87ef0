// Runs the inspection of many levels on several threads and hands the results back in argument
// order.
#pragma once

#include <cstddef>
#include <functional>

namespace levelkit::inspect {

struct OrderedWork {
    std::size_t count = 0;
    unsigned jobs = 1;
    // Called on a worker thread for every index below `count`; at most `jobs` run at once. None of
    // the three may throw: nothing could catch it on a worker, and the workers must be joined.
    std::function<void(std::size_t)> work;
    // Called on the calling thread for every index, in ascending order, once its work is done;
    // false stops the run: no further work starts and nothing more is delivered.
    std::function<bool(std::size_t)> deliver;
    // Called on the calling thread at least every tenth of a second while it waits, and after each
    // delivery, with the number delivered so far.
    std::function<void(std::size_t)> tick;
};

// Workers run ahead of delivery by at most `window` indices, so that the results waiting to be
// delivered stay bounded however many levels there are. With one job, or when no thread can be
// made, everything runs on the calling thread, each index delivered as soon as its work is done.
// False when a delivery stopped the run. Throws (std::bad_alloc) only before any work has started.
bool runInOrder(const OrderedWork& run, std::size_t window);

}  // namespace levelkit::inspect
