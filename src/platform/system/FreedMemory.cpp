#include "platform/system/FreedMemory.h"

#include <QtConcurrent/QtConcurrentRun>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void giveBackFreedMemory()
{
#if defined(__GLIBC__)
    // Fire and forget: nothing waits for it, and a second call meanwhile only finds less to do.
    (void)QtConcurrent::run([] { malloc_trim(0); });
#endif
}
