#include "memory_tuning.hpp"

#include <malloc.h>

namespace zavo::worker {

void keep_answer_buffers_mapped() {
  constexpr int kHeapBufferLimit = 4 << 20;
  constexpr int kKeptFreeHeap = 8 << 20;
  ::mallopt(M_MMAP_THRESHOLD, kHeapBufferLimit);
  ::mallopt(M_TRIM_THRESHOLD, kKeptFreeHeap);
}

}  // namespace zavo::worker
