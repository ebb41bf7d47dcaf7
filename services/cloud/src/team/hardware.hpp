#pragma once

#include <optional>

namespace zavo::cloud {

// The machine this service runs on.
struct GpuInfo {
  bool detected = false;  // an NVIDIA GPU answered
  double free_vram_gb = 0;
};

// Asks the NVIDIA driver's tool (nvidia-smi) for the free memory of the
// first GPU; no tool, no GPU or no answer within a few seconds is "none".
GpuInfo detect_gpu();
int cpu_count();
double ram_total_gb();

}  // namespace zavo::cloud
