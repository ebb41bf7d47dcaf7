#include "memory_tuning.hpp"

#include <malloc.h>

namespace zavo::worker {

void keep_answer_buffers_mapped() {
#ifndef _WIN32  // glibc's allocator only; the Windows heap has no such knobs
  constexpr int kHeapBufferLimit = 4 << 20;
  constexpr int kKeptFreeHeap = 8 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
#endif
}

}  // namespace zavo::worker
