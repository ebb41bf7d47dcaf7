/*
 * Fits a straight line from pixel to value through known tick marks, then converts in both
 * directions with it. calibrate_axis checks the marks, computes the line and records at each mark
 * the fitted value and its residual, which calibration_table prints for checking. On a log axis
 * the line runs through log10 of the values, so value_at raises 10 to the result and pixel_of
 * takes the logarithm first.
 */
#include "tools/chart_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/chart_plot.hpp"

namespace zavo::engine::detail {

namespace {

// "+0,42%": a percentage with the decimal comma.
std::string percent(double v, bool sign) {
  if (std::fabs(v) < 0.005) v = 0;  // no "-0,00%"
  char buf[32];
  std::snprintf(buf, sizeof buf, sign ? "%+.2f%%" : "%.2f%%", v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

}  // namespace

double AxisCalibration::value_at(double pixel) const {
  const double t = offset + slope * pixel;
  return log_scale ? std::pow(10.0, t) : t;
}

// Inverse of value_at. It divides by the slope, which calibrate_axis guarantees is not zero; on a
// log axis the value must be above zero.
double AxisCalibration::pixel_of(double value) const {
  const double t = log_scale ? std::log10(value) : value;
  return (t - offset) / slope;
}

double AxisCalibration::worst_residual_pct() const {
  double worst = 0;
  for (double r : residual_pct) worst = std::max(worst, std::fabs(r));
  return worst;
}

AxisCalibration calibrate_axis(std::vector<TickMark> ticks, bool log_scale) {
  if (ticks.size() < 2)
    throw CalibrationError("a calibração de um eixo pede pelo menos 2 marcas (pixel e valor)");
  for (const auto& t : ticks) {
    if (!std::isfinite(t.pixel) || !std::isfinite(t.value))
      throw CalibrationError("marca com pixel ou valor que não é um número finito");
    if (log_scale && t.value <= 0) {
      char buf[96];
      std::snprintf(buf, sizeof buf, "%g", t.value);
      throw CalibrationError(std::string("eixo logarítmico com marca de valor ") + buf +
                             ": todas as marcas precisam ser maiores que zero");
    }
  }
  const double n = static_cast<double>(ticks.size());
  double sp = 0, st = 0;
  for (const auto& t : ticks) {
    sp += t.pixel;
    st += log_scale ? std::log10(t.value) : t.value;
  }
  // Least squares around the means. Marks (100, 0) and (300, 10) give mp = 200, mt = 5, spp =
  // 20000 and spt = 1000, so the slope is 0.05 and the offset 5 - 0.05 * 200 = -5.
  const double mp = sp / n, mt = st / n;
  double spp = 0, spt = 0;
  for (const auto& t : ticks) {
    const double tv = log_scale ? std::log10(t.value) : t.value;
    spp += (t.pixel - mp) * (t.pixel - mp);
    spt += (t.pixel - mp) * (tv - mt);
  }
  // spp is the divisor of the slope, and it is zero when the pixels coincide.
  if (spp < 1e-9) throw CalibrationError("as marcas de um eixo estão todas no mesmo pixel");
  AxisCalibration c;
  c.log_scale = log_scale;
  c.slope = spt / spp;
  c.offset = mt - c.slope * mp;
  // A flat line would give one value for every pixel and leave pixel_of dividing by almost
  // nothing.
  if (std::fabs(c.slope) < 1e-15)
    throw CalibrationError("as marcas de um eixo têm todas o mesmo valor");
  auto [lo, hi] = std::minmax_element(ticks.begin(), ticks.end(),
                                      [](auto& a, auto& b) { return a.value < b.value; });
  const double span = hi->value - lo->value;
  for (const auto& t : ticks) {
    const double f = c.value_at(t.pixel);
    c.fitted.push_back(f);
    // A linear residual is taken against the span, since a mark at 0 could not be its own divisor:
    // on an axis from 0 to 50, being 0.5 off is 1%. On a log axis the values are above zero, so
    // each is its own reference.
    c.residual_pct.push_back(log_scale ? (f - t.value) / t.value * 100
                                       : (span > 0 ? (f - t.value) / span * 100 : 0));
  }
  // Moved last, because lo, hi and the loops above still refer to ticks. The three vectors share
  // one order, which calibration_table relies on when it indexes them together.
  c.ticks = std::move(ticks);
  return c;
}

std::string calibration_table(const std::string& axis, const AxisCalibration& c) {
  std::string out = "Eixo " + axis + " (" + (c.log_scale ? "logarítmico" : "linear") +
                    "): pixel → valor lido | valor da calibração | resíduo" +
                    (c.log_scale ? " (% do valor)" : " (% da faixa)") + "\n";
  for (std::size_t i = 0; i < c.ticks.size(); ++i) {
    out += "  " + decimal_comma(c.ticks[i].pixel, 5) + " → " + decimal_comma(c.ticks[i].value) +
           " | " + decimal_comma(c.fitted[i], 5) + " | " + percent(c.residual_pct[i], true) + "\n";
  }
  out += "  maior resíduo: " + percent(c.worst_residual_pct(), false);
  if (c.worst_residual_pct() > kResidualWarningPct)
    out += " — ATENÇÃO: as marcas não concordam entre si; confira os valores e os pixels";
  out += "\n";
  return out;
}

}  // namespace zavo::engine::detail
