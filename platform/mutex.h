// Recursive mutexes, like the system's.
#pragma once

struct KoraMutex;

KoraMutex *kora_mutex_create();
int kora_mutex_lock(KoraMutex *mutex);
void kora_mutex_unlock(KoraMutex *mutex);
void kora_handle_close(KoraMutex *mutex);
