/*
 * Wraps a recursive pthread mutex in an opaque handle: the holding thread may lock it again and
 * must unlock it as often.
 */
#include "platform/mutex.h"

#include <pthread.h>
#include <new>

struct KoraMutex {
    pthread_mutex_t m;
};

KoraMutex *kora_mutex_create()
{
    KoraMutex *mutex = new (std::nothrow) KoraMutex;
    if (!mutex)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&mutex->m, &attr);
    pthread_mutexattr_destroy(&attr);
    // No mutex was initialised, so only the memory is released.
    if (rc != 0) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

int kora_mutex_lock(KoraMutex *mutex)
{
    // A null handle gives 0, like a failed lock.
    return mutex && pthread_mutex_lock(&mutex->m) == 0;
}

void kora_mutex_unlock(KoraMutex *mutex)
{
    if (mutex)
        pthread_mutex_unlock(&mutex->m);
}

void kora_handle_close(KoraMutex *mutex)
{
    if (!mutex)
        return;
    pthread_mutex_destroy(&mutex->m);
    delete mutex;
}
