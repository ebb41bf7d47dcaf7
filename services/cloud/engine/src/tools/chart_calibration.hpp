// From pixels to values: an axis calibrated from tick marks whose pixel
// position and value are known, by a least-squares line through them in the
// value (linear axis) or in its logarithm (log axis). The residual of each
// tick tells the user how well the ticks agree with one another.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace zavo::engine::detail {

struct TickMark {
  double pixel = 0;
  double value = 0;
};

class CalibrationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AxisCalibration {
  bool log_scale = false;
  double offset = 0;  // value (or log10 of it) at pixel 0
  double slope = 0;   // per pixel
  std::vector<TickMark> ticks;
  std::vector<double> fitted;        // what the fit gives at each tick's pixel
  std::vector<double> residual_pct;  // of the value (log) or of the axis span (linear)

  [[nodiscard]] double value_at(double pixel) const;
  [[nodiscard]] double pixel_of(double value) const;
  [[nodiscard]] double worst_residual_pct() const;
};

// Two ticks or more at distinct pixels; on a log axis every value above zero.
AxisCalibration calibrate_axis(std::vector<TickMark> ticks, bool log_scale);

// The calibration as the user checks it: one line per tick, pixel → value,
// what the fit gives there and the residual; `axis` is "x" or "y".
std::string calibration_table(const std::string& axis, const AxisCalibration& c);

// A warning when a tick disagrees with the others by more than this.
inline constexpr double kResidualWarningPct = 1.0;

}  // namespace zavo::engine::detail
