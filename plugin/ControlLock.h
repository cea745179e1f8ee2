// A plain mutex for the control side. std::mutex would report a failed lock by
// throwing, which pulls the C++ library's error-category machinery into the
// plug-in; a default mutex used as here cannot fail, so errors are not checked.
#pragma once

#include <pthread.h>

namespace mpc {

class ControlLock {
public:
    ControlLock() = default;
    ~ControlLock() { pthread_mutex_destroy(&mutex_); }
    ControlLock(const ControlLock&) = delete;
    ControlLock& operator=(const ControlLock&) = delete;

    class Held {
    public:
        explicit Held(ControlLock& lock) : mutex_(&lock.mutex_) { pthread_mutex_lock(mutex_); }
        ~Held() { pthread_mutex_unlock(mutex_); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        pthread_mutex_t* mutex_;
    };

private:
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

}  // namespace mpc
