// Process-wide allocator settings of the worker.
#pragma once

namespace zavo::worker {

// Large answers (a listing of thousands of entries, a file) are built in
// buffers of a few megabytes. By default each one is a fresh mapping whose
// every page faults in again, and page faults are dear on virtual machines:
// they doubled the time of a repeated listing. Buffers up to 4 MiB come from
// the heap instead, and up to 8 MiB of free heap stays mapped for the next
// answer; bigger ones are still mapped and returned at once. Call first in
// main, before any thread starts.
void keep_answer_buffers_mapped();

}  // namespace zavo::worker
