// The few threading primitives the ordered runner needs. The MinGW-w64 compiler Debian ships for
// Windows uses the win32 thread model, which has no std::thread or std::mutex, so Windows gets
// them from its own API and every other system from the standard library.
#pragma once

#include <functional>

#ifdef _WIN32
#include <windows.h>
#else
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace levelkit::inspect {

#ifdef _WIN32

class Mutex {
public:
    void lock() { ::AcquireSRWLockExclusive(&lock_); }
    void unlock() { ::ReleaseSRWLockExclusive(&lock_); }

private:
    friend class Condition;
    SRWLOCK lock_ = SRWLOCK_INIT;
};

class Condition {
public:
    void wait(Mutex& mutex) { ::SleepConditionVariableSRW(&condition_, &mutex.lock_, INFINITE, 0); }
    void waitFor(Mutex& mutex, unsigned milliseconds) {
        ::SleepConditionVariableSRW(&condition_, &mutex.lock_, milliseconds, 0);
    }
    void notifyAll() { ::WakeAllConditionVariable(&condition_); }

private:
    CONDITION_VARIABLE condition_ = CONDITION_VARIABLE_INIT;
};

class Thread {
public:
    explicit Thread(std::function<void()> body) : body_(std::move(body)) {
        handle_ = ::CreateThread(nullptr, 0, &Thread::run, &body_, 0, nullptr);
    }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    bool started() const { return handle_ != nullptr; }
    void join() {
        ::WaitForSingleObject(handle_, INFINITE);
        ::CloseHandle(handle_);
    }

private:
    static DWORD WINAPI run(void* body) {
        (*static_cast<std::function<void()>*>(body))();
        return 0;
    }
    std::function<void()> body_;
    HANDLE handle_ = nullptr;
};

inline unsigned processorCount() {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}

#else

using Mutex = std::mutex;

class Condition {
public:
    void wait(Mutex& mutex) { condition_.wait(mutex); }
    void waitFor(Mutex& mutex, unsigned milliseconds) {
        condition_.wait_for(mutex, std::chrono::milliseconds(milliseconds));
    }
    void notifyAll() { condition_.notify_all(); }

private:
    std::condition_variable_any condition_;
};

class Thread {
public:
    // Throws std::system_error when the system cannot make another thread.
    explicit Thread(std::function<void()> body) : thread_(std::move(body)) {}
    bool started() const { return thread_.joinable(); }
    void join() { thread_.join(); }

private:
    std::thread thread_;
};

inline unsigned processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

#endif

// Holds a mutex for a scope.
class Locked {
public:
    explicit Locked(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~Locked() { mutex_.unlock(); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace levelkit::inspect
