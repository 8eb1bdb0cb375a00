#pragma once
// Locks with a broken mark: a holder that ends by an exception (the program's
// unrecoverable-error path, a "panic") while holding the lock sets the mark,
// which stays for the life of the process. What a later holder makes of the
// mark is decided where the lock is used.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace aw::app {

// Remembers whether the scope that created it is left by an exception.
class UnwindWatch {
public:
    bool unwinding() const noexcept { return std::uncaught_exceptions() > entry_; }

private:
    int entry_ = std::uncaught_exceptions();
};

// Counts who holds something (a lock, an answer being written) and lets
// another thread wait, up to a limit, until nobody does: the waiter sleeps on
// a condition variable that the last one to leave wakes, so the wait ends as
// soon as it may and costs nothing meanwhile.
class HolderCount {
public:
    void enter() noexcept {
        std::lock_guard lock(mutex_);
        ++count_;
    }
    void leave() noexcept {
        {
            std::lock_guard lock(mutex_);
            if (--count_ != 0) return;
        }
        none_.notify_all();
    }
    // True when nobody holds it (at once or within `limit`).
    bool wait_none(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return none_.wait_for(lock, limit, [this] { return count_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable none_;
    std::size_t count_ = 0;
};

// A value behind a reader-writer lock.
template <class T>
class MarkedSharedMutex {
public:
    class ReadGuard {
    public:
        explicit ReadGuard(const MarkedSharedMutex& m) : m_(&m), lock_(m.mutex_) {}
        const T& operator*() const noexcept { return m_->value_; }
        const T* operator->() const noexcept { return &m_->value_; }

    private:
        const MarkedSharedMutex* m_;
        std::shared_lock<std::shared_mutex> lock_;
    };

    class WriteGuard {
    public:
        explicit WriteGuard(MarkedSharedMutex& m) : m_(&m), lock_(m.mutex_) {}
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        ~WriteGuard() {
            if (watch_.unwinding()) m_->broken_.store(true);
        }
        T& operator*() noexcept { return m_->value_; }
        T* operator->() noexcept { return &m_->value_; }

    private:
        MarkedSharedMutex* m_;
        std::unique_lock<std::shared_mutex> lock_;
        UnwindWatch watch_;
    };

    MarkedSharedMutex() = default;
    explicit MarkedSharedMutex(T value) : value_(std::move(value)) {}

    ReadGuard read() const { return ReadGuard(*this); }
    WriteGuard write() { return WriteGuard(*this); }
    bool broken() const noexcept { return broken_.load(); }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
    std::atomic<bool> broken_{false};
};

// A value behind a mutual-exclusion lock.
template <class T>
class MarkedMutex {
public:
    class Guard {
    public:
        explicit Guard(MarkedMutex& m) : m_(&m), lock_(counted_lock(m)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (watch_.unwinding()) m_->broken_.store(true);
            lock_.unlock();
            m_->holders_.leave();
        }
        T& operator*() noexcept { return m_->value_; }
        T* operator->() noexcept { return &m_->value_; }

    private:
        // Counted before the lock is asked for: a wait never sees "free"
        // while a holder is about to take it.
        static std::unique_lock<std::mutex> counted_lock(MarkedMutex& m) {
            m.holders_.enter();
            try {
                return std::unique_lock<std::mutex>(m.mutex_);
            } catch (...) {
                m.holders_.leave();
                throw;
            }
        }

        MarkedMutex* m_;
        std::unique_lock<std::mutex> lock_;
        UnwindWatch watch_;
    };

    Guard lock() { return Guard(*this); }
    bool broken() const noexcept { return broken_.load(); }

    // Waits at most `limit` for a holder to let go; true when it is free.
    bool wait_released(std::chrono::milliseconds limit) { return holders_.wait_none(limit); }

private:
    std::mutex mutex_;
    HolderCount holders_;
    T value_{};
    std::atomic<bool> broken_{false};
};

// The busy lock: guards no data and is only ever tried, never waited for.
class BusyLock {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)), watch_(other.watch_) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_ == nullptr) return;
            if (watch_.unwinding()) lock_->broken_.store(true);
            lock_->mutex_.unlock();
            lock_->holders_.leave();
        }

    private:
        friend class BusyLock;
        // The holder was counted by try_acquire before it took the mutex.
        explicit Guard(BusyLock& lock) : lock_(&lock) {}
        BusyLock* lock_;
        UnwindWatch watch_;
    };

    // One try. None when another holder has it; none as well when it is free
    // but broken (it is released again at once). The try is counted before
    // the mutex is taken, so a wait never sees "free" while a holder has it.
    std::optional<Guard> try_acquire() {
        holders_.enter();
        if (!mutex_.try_lock()) {
            holders_.leave();
            return std::nullopt;
        }
        if (broken_.load()) {
            mutex_.unlock();
            holders_.leave();
            return std::nullopt;
        }
        return Guard(*this);
    }
    bool broken() const noexcept { return broken_.load(); }

    // Waits at most `limit` for a holder to let go; true when it is free.
    bool wait_released(std::chrono::milliseconds limit) { return holders_.wait_none(limit); }

private:
    std::mutex mutex_;
    HolderCount holders_;
    std::atomic<bool> broken_{false};
};

}  // namespace aw::app
