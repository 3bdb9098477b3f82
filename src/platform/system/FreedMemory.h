#pragma once

// Hands the memory freed by a large piece of work back to the system, on a worker thread.
//
// After an import, malloc keeps what the messages' passing data took (their bodies before the
// store wrote them, the decoded packets) as free space scattered among the records that stay:
// tens of megabytes per 10,000 messages that stay resident, which the allocator would only
// reuse for more of the same. Trimming walks every free block and gives back its whole pages;
// at 30,000 messages that takes tens of milliseconds, so it does not run on the UI thread. The
// allocator's own locks keep it safe beside the threads that go on allocating.
void giveBackFreedMemory();
