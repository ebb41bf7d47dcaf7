// A curve computed from a formula in x with named parameters, over a range
// sampled linearly or on a log scale. The expression is parsed by muparser;
// every failure comes back as a message the model can act on.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavo::engine::detail {

// Enough for any plotted curve; more only slows the review down.
inline constexpr int kMaxCurvePoints = 10000;

struct CurveRequest {
  std::string formula;                   // in x: "TMS*0.14/((x/Is)^0.02-1)"
  std::map<std::string, double> params;  // TMS = 0.5, Is = 100
  double x_min = 0;
  double x_max = 1;
  int points = 100;
  bool log_spacing = false;  // points evenly spaced in log10(x)
};

struct Curve {
  std::vector<double> x;
  std::vector<double> y;
};

class CurveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The curve, or a CurveError saying what is wrong: a formula that does not
// parse (and where), a name that is neither x nor a parameter, a bad range
// or point count, values that are not finite (and at which x).
Curve evaluate_curve(const CurveRequest& request);

// The sample points alone (the same rules for the range and the count).
std::vector<double> sample_points(double x_min, double x_max, int points, bool log_spacing);

}  // namespace zavo::engine::detail
