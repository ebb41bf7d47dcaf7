// The chart reader: curves computed from formulas (and refused when they
// cannot be), axes calibrated from ticks, series traced off pictures (drawn
// here, and charts drawn by matplotlib), and the tools staging their CSV and
// SVG for the user.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "tool_fixture.hpp"
#include "tools/chart_axes.hpp"
#include "tools/chart_calibration.hpp"
#include "tools/chart_formula.hpp"
#include "tools/chart_image.hpp"
#include "tools/chart_plot.hpp"
#include "tools/chart_trace.hpp"
#include "tools/registry.hpp"
#include "zavo/documents/pdf_pages.hpp"

namespace zavo::engine::detail {
namespace {

// Expected curve for multiplier 1 and pickup 100: at 1000 the ratio is 10, 10^0.02 is about
// 1.0471, and 0.14 / 0.0471 gives about 2.97. At exactly 100 the divisor is zero, so callers must
// stay above it.
double iec(double current) { return 1.0 * 0.14 / (std::pow(current / 100.0, 0.02) - 1); }
// Falls from 100 at x = 0 towards 20, about 49.4 at x = 4. It stays above 20, so a relative error
// can be divided by it.
double decay(double x) { return 80 * std::exp(-x / 4) + 20; }

// Binary mode keeps picture and PDF bytes intact. A missing fixture gives an empty string, which
// shows up as a failed decode or open in the test.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZAVO_CHART_FIXTURES) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ------------------------------------------------------------ formulas

TEST(ChartFormula, EvaluatesFormulasWithParametersAndRefusesWhatCannotBeComputed) {
  // A row with an empty error must compute and contain the expected points; a row with a message
  // must throw CurveError containing that text.
  struct Case {
    const char* name;
    CurveRequest request;
    std::vector<std::pair<double, double>> expect;  // (x, y) among the points
    std::string error;                              // part of the message, or empty
  };
  // Requests list formula, parameters, x range, point count and log spacing. With log spacing the
  // middle of three points is the geometric mean: 200 to 2000 gives about 632.5, which over Is =
  // 100 is sqrt(40). The Hill row gives 50 at x = EC50. The division by zero shows because three
  // points over 0.5 to 1.5 land exactly on x = 1.
  const std::vector<Case> cases = {
      {"IEC standard inverse, log spacing",
       {"TMS*0.14/((x/Is)^0.02-1)", {{"TMS", 0.5}, {"Is", 100}}, 200, 2000, 3, true},
       {{200, 0.5 * 0.14 / (std::pow(2.0, 0.02) - 1)},
        {std::sqrt(200.0 * 2000.0), 0.5 * 0.14 / (std::pow(std::sqrt(40.0), 0.02) - 1)},
        {2000, 0.5 * 0.14 / (std::pow(20.0, 0.02) - 1)}},
       ""},
      {"exponential decay, linear spacing",
       {"A*exp(-x/tau)", {{"A", 100}, {"tau", 2}}, 0, 10, 11, false},
       {{0, 100}, {2, 100 * std::exp(-1.0)}, {10, 100 * std::exp(-5.0)}},
       ""},
      {"dose-response (Hill)",
       {"bottom + (top-bottom)/(1+(EC50/x)^h)",
        {{"bottom", 0}, {"top", 100}, {"EC50", 10}, {"h", 1}},
        1,
        100,
        3,
        true},
       {{1, 100.0 / 11}, {10, 50}, {100, 100.0 / 1.1}},
       ""},
      {"a formula without parameters", {"x^2", {}, -2, 2, 5, false}, {{-2, 4}, {0, 0}, {2, 4}}, ""},
      {"a broken formula", {"0.14/((x^0.02-1)", {}, 1.5, 10, 10, false}, {}, "fórmula inválida"},
      {"an undefined parameter",
       {"TMS*0.14/((x/Is)^0.02-1)", {{"TMS", 1}}, 150, 1000, 10, true},
       {},
       "parâmetro sem valor na fórmula: Is"},
      {"a division by zero inside the range",
       {"0.14/(x^0.02-1)", {}, 0.5, 1.5, 3, false},
       {},
       "não dá um valor finito em x = 1"},
      {"too many points", {"x", {}, 0, 1, kMaxCurvePoints + 1, false}, {}, "número de pontos"},
      {"an empty range", {"x", {}, 5, 5, 10, false}, {}, "faixa inválida"},
      {"log spacing from zero", {"x", {}, 0, 10, 10, true}, {}, "maior que zero"},
      {"x as a parameter", {"x", {{"x", 2}}, 0, 1, 2, false}, {}, "variável da curva"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error.empty()) {
      try {
        evaluate_curve(c.request);
        // Reached when nothing was thrown. ADD_FAILURE is not fatal, so the remaining rows still
        // run.
        ADD_FAILURE() << "no error";
      } catch (const CurveError& e) {
        EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      }
      continue;
    }
    const Curve curve = evaluate_curve(c.request);
    ASSERT_EQ(curve.x.size(), static_cast<std::size_t>(c.request.points));
    for (const auto& [x, y] : c.expect) {
      bool found = false;
      for (std::size_t i = 0; i < curve.x.size(); ++i) {
        // Points are matched within a tolerance because spaced x values carry rounding. The floor
        // of 1.0 turns the relative tolerance into an absolute one near zero; otherwise x = 0
        // would demand an exact match.
        if (std::fabs(curve.x[i] - x) <= 1e-9 * std::max(1.0, std::fabs(x))) {
          EXPECT_NEAR(curve.y[i], y, 1e-9 * std::max(1.0, std::fabs(y))) << "at x=" << x;
          found = true;
        }
      }
      // Without this check a row whose x values are absent from the curve would pass with no y
      // compared.
      EXPECT_TRUE(found) << "no point at x=" << x;
    }
  }
}

TEST(ChartPlot, CsvUsesTheDecimalCommaAndTheSvgDrawsLogAxesByDecades) {
  // The decimal comma is why fields are split by semicolons. Whole numbers get neither decimals
  // nor a thousands separator.
  EXPECT_EQ(series_csv({1.5, 1000}, {0.25, -3}, "I (A)", "t (s)"),
            "I (A);t (s)\n1,5;0,25\n1000;-3\n");
  // Over two decades the log axis adds the 2 and 5 steps. Over six decades it keeps just the
  // powers of ten, 1 to 1e6, which makes seven ticks.
  EXPECT_EQ(axis_ticks(100, 10000, true),
            (std::vector<double>{100, 200, 500, 1000, 2000, 5000, 10000}));
  EXPECT_EQ(axis_ticks(1, 1e6, true).size(), 7u);
  EXPECT_EQ(axis_ticks(0, 10, false), (std::vector<double>{0, 2, 4, 6, 8, 10}));
  const std::string svg = curve_svg({150, 1000, 10000}, {17.2, 2.97, 1.45},
                                    {"Relé 51", "Corrente (A)", "Tempo (s)", true, true});
  EXPECT_NE(svg.find("<polyline"), std::string::npos);
  EXPECT_NE(svg.find(">1000<"), std::string::npos);  // a decade tick
  EXPECT_NE(svg.find("Relé 51"), std::string::npos);
  // The last flag makes y logarithmic, and -1 has no place on such an axis, so the drawing is
  // refused instead of dropping the point.
  EXPECT_THROW(curve_svg({1, 2}, {-1, 1}, {"", "x", "y", false, true}), std::invalid_argument);
}

// ------------------------------------------------------------ calibration

TEST(ChartCalibration, FitsLinearAndLogAxesAndReportsEachTicksResidual) {
  // a linear axis: 0 at pixel 100, 10 at pixel 600, one tick read 1 % of the span off
  AxisCalibration lin =
      calibrate_axis({{100, 0}, {225, 2.5}, {350, 5}, {475, 7.6}, {600, 10}}, false);
  // The true scale is 50 pixels per unit, so pixel 475 should read 7.5 and the 7.6 is off by 0.1
  // in a span of 10. The tolerance of 0.05 leaves room for that tick to pull the line: a
  // least-squares fit would move the top end by 0.04.
  EXPECT_NEAR(lin.value_at(100), 0, 0.05);
  EXPECT_NEAR(lin.value_at(600), 10, 0.05);
  // pixel_of must undo value_at, including at a pixel that is not a tick.
  EXPECT_NEAR(lin.pixel_of(lin.value_at(333)), 333, 1e-9);
  ASSERT_EQ(lin.residual_pct.size(), 5u);
  // Part of the 1 % error is absorbed by the fit, so the limit is 0.5. A least-squares line would
  // leave about 0.7 % here and nothing at the first tick.
  EXPECT_GT(std::fabs(lin.residual_pct[3]), 0.5);  // the tick that was off shows
  EXPECT_LT(std::fabs(lin.residual_pct[0]), 0.5);
  // a log axis running up the picture: 1 at row 500, 10 at 300, 100 at 100
  AxisCalibration log = calibrate_axis({{500, 1}, {300, 10}, {100, 100}}, true);
  EXPECT_NEAR(log.value_at(400), std::sqrt(10.0), 1e-9);
  EXPECT_NEAR(log.value_at(200), std::sqrt(1000.0), 1e-9);
  EXPECT_NEAR(log.worst_residual_pct(), 0, 1e-9);
  const std::string table = calibration_table("y", log);
  EXPECT_NE(table.find("Eixo y (logarítmico)"), std::string::npos) << table;
  // A row shows the tick's pixel and given value, the value the fit reads there, and the signed
  // residual with a decimal comma.
  EXPECT_NE(table.find("300 → 10 | 10 | +0,00%"), std::string::npos) << table;
  // disagreeing ticks are flagged for the user
  const std::string warned =
      calibration_table("x", calibrate_axis({{0, 1}, {100, 10}, {200, 50}}, true));
  EXPECT_NE(warned.find("ATENÇÃO"), std::string::npos) << warned;

  struct Bad {
    std::vector<TickMark> ticks;
    bool log;
    const char* error;
  };
  // Each row removes something the fit needs: a second tick, two distinct pixels, positive values
  // for the logarithm, or two distinct values. Equal values would give a flat line that cannot be
  // turned back into pixels.
  for (const auto& b : std::vector<Bad>{{{{10, 1}}, false, "pelo menos 2"},
                                        {{{10, 1}, {10, 2}}, false, "mesmo pixel"},
                                        {{{10, 0}, {20, 10}}, true, "maiores que zero"},
                                        {{{10, 5}, {20, 5}}, false, "mesmo valor"}}) {
    try {
      calibrate_axis(b.ticks, b.log);
      ADD_FAILURE() << b.error;
    } catch (const CalibrationError& e) {
      EXPECT_NE(std::string(e.what()).find(b.error), std::string::npos) << e.what();
    }
  }
}

// ------------------------------------------------------------ synthetic pictures

struct Canvas {
  // Row by row from the top, three bytes per pixel. Tests hand this straight to the detectors.
  Raster r;
  Canvas(int w, int h) {
    r.width = w;
    r.height = h;
    // Filled with 255, so the background is white. The cast comes first so that the product is
    // computed as size_t rather than int.
    r.rgb.assign(static_cast<std::size_t>(w) * h * 3, 255);
  }
  void dot(int x, int y, Rgb c) {
    // Pixels off the canvas are dropped, so thick strokes may overlap the border without writing
    // outside the buffer.
    if (x < 0 || y < 0 || x >= r.width || y >= r.height) return;
    const std::size_t i = (static_cast<std::size_t>(y) * r.width + x) * 3;
    r.rgb[i] = c.r;
    r.rgb[i + 1] = c.g;
    r.rgb[i + 2] = c.b;
  }
  // a line `width` pixels thick, drawn as discs along it
  void line(double x0, double y0, double x1, double y1, Rgb c, double width = 2) {
    // About two steps per pixel of length leave no gaps in the stroke. The added 1 keeps the
    // division below valid when both ends coincide.
    const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) * 2) + 1;
    for (int s = 0; s <= steps; ++s) {
      const double x = x0 + (x1 - x0) * s / steps, y = y0 + (y1 - y0) * s / steps;
      // The window limits the disc to a radius of 3, so widths above 6 come out no thicker than
      // that allows. Width 1 paints a single pixel per step, width 2 a cross three pixels across.
      for (int dy = -3; dy <= 3; ++dy)
        for (int dx = -3; dx <= 3; ++dx)
          if (std::hypot(dx, dy) <= width / 2)
            dot(static_cast<int>(std::lround(x + dx)), static_cast<int>(std::lround(y + dy)), c);
    }
  }
  // Draws just the left and bottom axes, each with five evenly spaced ticks that point out of the
  // plot area. For the box 50, 20, 370, 260 used below, ticks fall every 80 pixels across and
  // every 60 pixels up.
  void axes(int left, int top, int right, int bottom) {
    const Rgb black{0, 0, 0};
    line(left, top, left, bottom, black);
    line(left, bottom, right, bottom, black);
    for (int k = 0; k <= 4; ++k) {
      const double x = left + (right - left) * k / 4.0, y = bottom - (bottom - top) * k / 4.0;
      line(x, bottom, x, bottom + 6, black, 1);
      line(left - 6, y, left, y, black, 1);
    }
  }
};

TEST(ChartTrace, FindsTheAxesTicksAndTracesACurveByItsColour) {
  Canvas c(400, 300);
  c.axes(50, 20, 370, 260);
  // a grey grid line that must not be taken for an axis, and a legend sample in the curve's colour
  c.line(50, 140, 370, 140, {200, 200, 200}, 1);
  const Rgb blue{31, 119, 180};
  // The sample sits at row 40, while the curve passes from about row 115 to row 72 under it, so
  // both share columns and the tracer has to choose the right one.
  c.line(300, 40, 340, 40, blue);
  // y = 240 - 0.002 (x - 50)^2 in pixels
  for (int x = 60; x < 360; ++x)
    c.line(x, 240 - 0.002 * (x - 50) * (x - 50), x + 1, 240 - 0.002 * (x - 49) * (x - 49), blue);
  auto box = detect_axis_box(c.r);
  ASSERT_TRUE(box.has_value());
  EXPECT_NEAR(box->left, 50, 1);
  EXPECT_NEAR(box->bottom, 260, 1);
  // No line is drawn on the right or the top, so those two sides have to come from where the axes
  // end and get a looser tolerance.
  EXPECT_NEAR(box->right, 370, 2);
  EXPECT_NEAR(box->top, 20, 2);
  const AxisTicks ticks = detect_ticks(c.r, *box);
  ASSERT_EQ(ticks.x_major.size(), 5u);
  ASSERT_EQ(ticks.y_major.size(), 5u);
  // Second tick from the left: 50 + 80 = 130. The second from the bottom is 260 - 60 = 200.
  EXPECT_NEAR(ticks.x_major[1], 130, 1);
  EXPECT_NEAR(ticks.y_major[1], 200, 1);  // bottom to top
  auto colour = dominant_colour(c.r, *box);
  ASSERT_TRUE(colour.has_value());
  EXPECT_LT(colour_distance(*colour, blue), 30);
  const auto points = trace_colour(c.r, *box, blue, 60);
  // The curve covers about 300 columns, so a few may be missing but a trace that stops early
  // fails.
  ASSERT_GT(points.size(), 280u);
  double worst = 0;
  for (const auto& p : points) {
    if (p.x < 64 || p.x > 356) continue;  // the round ends of the stroke
    // The worst error is kept rather than a mean, so even one column taken from the legend sample,
    // more than 30 pixels away, breaks the limit.
    worst = std::max(worst, std::fabs(p.y - (240 - 0.002 * (p.x - 50) * (p.x - 50))));
  }
  EXPECT_LT(worst, 1.0) << "the legend sample or the grid was traced";
}

TEST(ChartTrace, SeedsKeepApartTwoCurvesOfTheSameColourThatCross) {
  Canvas c(400, 300);
  c.axes(50, 20, 370, 260);
  const Rgb red{214, 39, 40};
  // Over the same columns one goes from row 40 to 250 and the other back, meeting at column 210,
  // row 145. Colour cannot separate them.
  c.line(60, 40, 360, 250, red);  // falling
  c.line(60, 250, 360, 40, red);  // rising, crossing it in the middle
  auto box = detect_axis_box(c.r);
  ASSERT_TRUE(box.has_value());
  // Row of the chosen line at column x. At the seed's column 100 the falling line is at row 68 and
  // the rising one at 222.
  auto line_at = [](double x, bool falling) {
    const double t = (x - 60) / 300.0;
    return falling ? 40 + 210 * t : 250 - 210 * t;
  };
  for (bool falling : {true, false}) {
    SCOPED_TRACE(falling ? "the falling one" : "the rising one");
    // No colour is passed, so the seed is the sole hint. It lies left of the crossing, which makes
    // the trace carry on through column 210 and come out on the same line.
    const auto points =
        trace_from_seeds(c.r, *box, {{100, line_at(100, falling)}}, std::nullopt, 60);
    ASSERT_GT(points.size(), 280u);
    int off = 0;
    for (const auto& p : points) {
      // At 8 columns from the meeting point the lines are already about 11 rows apart, so the 1.5
      // row limit below can tell them apart.
      if (std::fabs(p.x - 210) < 8) continue;  // where they meet, both are the same pixels
      if (std::fabs(p.y - line_at(p.x, falling)) > 1.5) ++off;
    }
    EXPECT_EQ(off, 0) << "the trace jumped to the other curve";
  }
}

TEST(ChartImage, DecodesPngAndJpegAndRefusesOtherBytes) {
  const std::string png = fixture("decay.png");
  auto r = decode_image(png);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 550);
  EXPECT_FALSE(decode_image("GIF89a...").has_value());
  // A cut file must be refused whole: a half-decoded picture would give a wrong series without any
  // error.
  EXPECT_FALSE(decode_image(png.substr(0, 200)).has_value());
  const std::string jpeg = fixture("decay.jpg");
  auto j = decode_image(jpeg);
  ASSERT_TRUE(j.has_value());
  EXPECT_EQ(j->width, 800);
  EXPECT_FALSE(decode_image(jpeg.substr(0, 300)).has_value());
}

// ------------------------------------------------------------ charts drawn by matplotlib

struct Figures {
  // The first two are errors relative to the true value at each point; the third is relative to
  // the span of the y axis, which is less harsh where the curve is close to zero.
  double max_pct = 0, mean_pct = 0, max_full_scale_pct = 0;
  std::size_t points = 0;
};

// The series read off `picture` with the tick values printed on the chart,
// against the curve that drew it.
Figures extraction_error(const Raster& picture, const std::vector<double>& x_values, bool log_x,
                         const std::vector<double>& y_values, bool log_y, double (*truth)(double),
                         double y_span) {
  auto box = detect_axis_box(picture);
  EXPECT_TRUE(box.has_value());
  // The fatal ASSERT macros need a void function, so failures here are recorded with EXPECT and
  // followed by a return. The zeroed result then also fails the caller's check on the number of
  // points.
  if (!box) return {};
  const AxisTicks ticks = detect_ticks(picture, *box);
  EXPECT_EQ(ticks.x_major.size(), x_values.size());
  EXPECT_EQ(ticks.y_major.size(), y_values.size());
  // Ticks and printed values are paired by index below, so a different count would shift every
  // pair or read past the end.
  if (ticks.x_major.size() != x_values.size() || ticks.y_major.size() != y_values.size()) return {};
  std::vector<TickMark> xt, yt;
  // Detected x ticks run left to right and y ticks bottom to top, so the values passed in must be
  // in ascending order.
  for (std::size_t i = 0; i < x_values.size(); ++i) xt.push_back({ticks.x_major[i], x_values[i]});
  for (std::size_t i = 0; i < y_values.size(); ++i) yt.push_back({ticks.y_major[i], y_values[i]});
  const AxisCalibration cx = calibrate_axis(xt, log_x);
  const AxisCalibration cy = calibrate_axis(yt, log_y);
  // Checked before tracing, so that a wrong tick is reported as a calibration fault and not just
  // as a bad curve.
  EXPECT_LT(cx.worst_residual_pct(), 0.5);
  EXPECT_LT(cy.worst_residual_pct(), 0.5);
  auto colour = dominant_colour(picture, *box);
  EXPECT_TRUE(colour.has_value());
  if (!colour) return {};
  Figures f;
  double sum = 0;
  for (const auto& p : trace_colour(picture, *box, *colour, 60)) {
    // The truth is taken at the x that was read, so an error in x also appears as an error in y,
    // most strongly where the curve is steep.
    const double x = cx.value_at(p.x), y = cy.value_at(p.y), want = truth(x);
    const double pct = std::fabs(y - want) / std::fabs(want) * 100;
    f.max_pct = std::max(f.max_pct, pct);
    f.max_full_scale_pct = std::max(f.max_full_scale_pct, std::fabs(y - want) / y_span * 100);
    sum += pct;
    ++f.points;
  }
  f.mean_pct = f.points ? sum / f.points : 0;
  return f;
}

// Prints the measured errors even when the limits hold, so a slow loss of accuracy can be seen
// before a test fails.
void report(const char* name, const Figures& f) {
  std::printf(
      "[chart extraction] %s: %zu points, max relative error %.3f %%, mean %.3f %%, "
      "max of full scale %.3f %%\n",
      name, f.points, f.max_pct, f.mean_pct, f.max_full_scale_pct);
}

TEST(ChartFixtures, SeriesReadOffMatplotlibChartsAreWithinTwoPercentOfTheirCurves) {
  const std::vector<double> decades_x{100, 1000, 10000}, decades_y{1, 10, 100};
  {
    auto png = decode_image(fixture("iec_standard_inverse.png"));
    ASSERT_TRUE(png.has_value());
    // 99 is the span of the y axis, from 1 to 100.
    const Figures f = extraction_error(*png, decades_x, true, decades_y, true, iec, 99);
    report("IEC standard inverse, PNG 100 dpi, log-log", f);
    // An empty trace would have a maximum error of 0 and meet the limit below, so the point count
    // has to be checked as well.
    EXPECT_GT(f.points, 500u);
    EXPECT_LT(f.max_pct, 2.0);
  }
  {
    auto pdf = documents::PdfPages::open(fixture("iec_standard_inverse.pdf"));
    ASSERT_NE(pdf, nullptr);
    ASSERT_EQ(pdf->count(), 2);
    // Pages are counted from 0 here, so 1 is the second page. The tools' pagina argument below
    // counts from 1.
    auto page = decode_image(pdf->png(1, 150, 2000));
    ASSERT_TRUE(page.has_value());
    const Figures f = extraction_error(*page, decades_x, true, decades_y, true, iec, 99);
    report("IEC standard inverse, PDF page 2 at 150 dpi, log-log", f);
    EXPECT_GT(f.points, 800u);
    EXPECT_LT(f.max_pct, 2.0);
  }
  // The JPEG's lossy colours must meet the same limits as the PNG.
  for (const char* name : {"decay.png", "decay.jpg"}) {
    auto picture = decode_image(fixture(name));
    ASSERT_TRUE(picture.has_value());
    const Figures f = extraction_error(*picture, {0, 2, 4, 6, 8, 10}, false,
                                       {0, 20, 40, 60, 80, 100}, false, decay, 110);
    report(name, f);
    EXPECT_GT(f.points, 500u);
    EXPECT_LT(f.max_pct, 2.0);
  }
}

// ------------------------------------------------------------ the tools

class ChartTools : public testing::ToolFixture {};

TEST_F(ChartTools, AnalyticalCurveIsStagedAsCsvAndSvgAndBadFormulasStageNothing) {
  const ToolOutcome out =
      run("chart_generate_analytical", {{"formula", "TMS*0.14/((x/Is)^0.02-1)"},
                                        {"parametros", {{"TMS", 0.1}, {"Is", 100}}},
                                        {"x_min", 110},
                                        {"x_max", 10000},
                                        {"pontos", 50},
                                        {"escala_x", "log"},
                                        {"escala_y", "log"},
                                        {"path", "curva_51.csv"}});
  ASSERT_EQ(out.status, "done") << out.result;
  // One call stages two changes in a fixed order: the CSV at the requested path, then the picture
  // with the same name and the extension .svg.
  const auto changes = host.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(*changes[0].file_path, host.root() + "/curva_51.csv");
  EXPECT_EQ(*changes[1].file_path, host.root() + "/curva_51.svg");
  const std::string csv = *host.get("curva_51.csv");
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line);
  // No axis labels were given, so the header falls back to x and y.
  EXPECT_EQ(line, "x;y");
  int rows = 0;
  while (std::getline(lines, line)) {
    // std::stod expects a decimal point here. Fields are split by semicolons, so replacing every
    // comma cannot merge two columns.
    std::replace(line.begin(), line.end(), ',', '.');
    const double x = std::stod(line.substr(0, line.find(';')));
    const double y = std::stod(line.substr(line.find(';') + 1));
    // TMS multiplies the whole formula, so 0.1 gives a tenth of iec. The relative tolerance of
    // 1e-8 also requires the CSV to keep about that many significant digits.
    EXPECT_NEAR(y, 0.1 * iec(x), 1e-8 * 0.1 * iec(x)) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 50);
  EXPECT_NE(host.get("curva_51.svg")->find("<svg"), std::string::npos);

  // The third row is finite at both ends and fails at the middle of its three points, x = 2, so
  // each computed value has to be checked.
  for (const auto& [args, error] : std::vector<std::pair<json, std::string>>{
           {{{"formula", "0.14/((x^0.02-1)"}, {"x_min", 1.5}, {"x_max", 10}, {"path", "a.csv"}},
            "fórmula inválida"},
           {{{"formula", "k/x"}, {"x_min", 1}, {"x_max", 10}, {"path", "a.csv"}},
            "parâmetro sem valor na fórmula: k"},
           {{{"formula", "1/(x-2)"}, {"x_min", 1}, {"x_max", 3}, {"pontos", 3}, {"path", "a.csv"}},
            "x = 2"},
           {{{"formula", "x"}, {"x_min", 1}, {"x_max", 3}, {"pontos", 100000}, {"path", "a.csv"}},
            "número de pontos"}}) {
    const ToolOutcome bad = run("chart_generate_analytical", args);
    EXPECT_EQ(bad.status, "error");
    EXPECT_NE(bad.result.find(error), std::string::npos) << bad.result;
  }
  // Still the two changes of the good call: validation comes before anything is staged.
  EXPECT_EQ(host.changes().size(), 2u) << "a refused curve staged something";
}

TEST_F(ChartTools, AxisBoxTicksAndSeriesFromAPdfPageWithTheCalibrationOnTheChange) {
  host.put("estudo.pdf", fixture("iec_standard_inverse.pdf"));
  const ToolOutcome found = run("chart_detect_axis_box", {{"path", "estudo.pdf"}, {"pagina", 2}});
  ASSERT_EQ(found.status, "done") << found.result;
  EXPECT_NE(found.result.find("página 2 de estudo.pdf"), std::string::npos) << found.result;
  // The ticks' pixels come back as structured data, which the extraction calls below take as input
  // along with the values printed on the chart.
  const json& d = found.event_detail;
  ASSERT_EQ(d["marcas_x"].size(), 3u) << found.result;
  ASSERT_EQ(d["marcas_y"].size(), 3u) << found.result;
  json ex = {{"escala", "log"}, {"marcas", json::array()}};
  // Copied while the marks are still empty, so both axes start with the log scale and then collect
  // their own ticks.
  json ey = ex;
  const double xs[] = {100, 1000, 10000}, ys[] = {1, 10, 100};
  for (int i = 0; i < 3; ++i) {
    ex["marcas"].push_back({{"pixel", d["marcas_x"][i]}, {"valor", xs[i]}});
    ey["marcas"].push_back({{"pixel", d["marcas_y"][i]}, {"valor", ys[i]}});
  }
  // The same extraction runs twice, first with the user turning the change down: the tool must
  // pass that status on and no file may appear.
  host.decide = [](const ChangeRequest&) {
    return Decision{"rejected", "", "confiro depois", "", ""};
  };
  const ToolOutcome rejected = run("chart_extract_series", {{"path", "estudo.pdf"},
                                                            {"pagina", 2},
                                                            {"eixo_x", ex},
                                                            {"eixo_y", ey},
                                                            {"output", "curva.csv"}});
  EXPECT_EQ(rejected.status, "rejected") << rejected.result;
  EXPECT_FALSE(host.get("curva.csv").has_value());
  host.decide = [](const ChangeRequest&) { return Decision{"applied", "", "", "", ""}; };
  const ToolOutcome out = run("chart_extract_series", {{"path", "estudo.pdf"},
                                                       {"pagina", 2},
                                                       {"eixo_x", ex},
                                                       {"eixo_y", ey},
                                                       {"output", "curva.csv"},
                                                       {"rotulo_x", "I (A)"},
                                                       {"rotulo_y", "t (s)"}});
  ASSERT_EQ(out.status, "done") << out.result;
  EXPECT_NE(out.result.find("Eixo x (logarítmico)"), std::string::npos) << out.result;
  // The calibration travels in the change's detail, so whoever decides on the file can see how
  // well the axes fit.
  const ChangeRequest change = host.changes().back();
  const std::string table = change.detail.value("calibracao", "");
  EXPECT_NE(table.find("Eixo y (logarítmico)"), std::string::npos) << table;
  EXPECT_NE(table.find("maior resíduo"), std::string::npos) << table;
  const std::string csv = *host.get("curva.csv");
  // The labels passed in become the CSV's header in place of the defaults.
  EXPECT_EQ(csv.rfind("I (A);t (s)\n", 0), 0u);
  EXPECT_GT(std::count(csv.begin(), csv.end(), '\n'), 800);

  // the seeds' tool on the same page, with a seed in the axes' values
  const ToolOutcome traced =
      run("chart_trace_from_seeds", {{"path", "estudo.pdf"},
                                     {"pagina", 2},
                                     {"eixo_x", ex},
                                     {"eixo_y", ey},
                                     {"sementes", {{{"x", 1000}, {"y", iec(1000)}}}},
                                     {"output", "semente.csv"}});
  ASSERT_EQ(traced.status, "done") << traced.result;
  EXPECT_NE(traced.result.find("1 semente(s)"), std::string::npos) << traced.result;

  // The axes are valid, so the page number is the one thing wrong with this call.
  const ToolOutcome bad = run(
      "chart_extract_series",
      {{"path", "estudo.pdf"}, {"pagina", 3}, {"eixo_x", ex}, {"eixo_y", ey}, {"output", "c.csv"}});
  EXPECT_NE(bad.result.find("tem 2 página(s)"), std::string::npos) << bad.result;
}

// The chart's picture cannot be masked: from a protected folder it reaches
// the cloud's vision model only with the user's word, and otherwise the
// local one reads it.
TEST(ChartVision, TheProfileIsReadWhereTheUserSaysAndThePictureIsThePage) {
  // One pass per answer. Servers and host are created inside the loop, so request and question
  // counts start from zero each time.
  for (const char* answer : {"Ler nesta máquina", "Enviar mesmo assim"}) {
    SCOPED_TRACE(answer);
    const std::string reading = R"({"tipo": "linhas", "escala_x": "log", "ticks_x": [100, 1000]})";
    // Both servers return the same reading, so its text cannot reveal who answered. The request
    // counts and the wording of the result do that.
    testing::ScriptedModelServer here({testing::say(reading)});
    testing::ScriptedModelServer cloud({testing::say(reading)});
    testing::MemoryHost host;
    host.protected_root = true;
    host.put("estudo.pdf", fixture("iec_standard_inverse.pdf"));
    host.answer = [answer](const Question&) { return std::string(answer); };
    RunEnv env = host.env(ModelProfile{});
    env.settings.vision.mode = "cloud";
    env.settings.vision.local = here.profile("ollama");
    env.settings.vision.cloud = cloud.profile("anthropic");
    ScopeGuard scope(host.root(), {});
    ToolContext ctx{env, scope, [](const ModelProfile& p) { return make_provider(p); }};
    const ToolOutcome out = task_registry({}).execute(
        ctx, ToolCall{"1", "chart_classify_profile", {{"path", "estudo.pdf"}, {"pagina", 2}}});
    ASSERT_EQ(out.status, "done") << out.result;
    ASSERT_EQ(host.questions().size(), 1u);
    EXPECT_NE(host.questions()[0].question.find("proteção de dados"), std::string::npos);
    const bool sent = std::string(answer) == "Enviar mesmo assim";
    // Exactly one side is asked: a local reading must leave no request at the cloud server, and
    // the other way round.
    EXPECT_EQ(cloud.requests().size(), sent ? 1u : 0u);
    EXPECT_EQ(here.requests().size(), sent ? 0u : 1u);
    EXPECT_NE(out.result.find(reading), std::string::npos) << out.result;
    EXPECT_NE(out.result.find(sent ? "lida na nuvem" : "lida nesta máquina"), std::string::npos);
    const json asked = (sent ? cloud : here).requests().at(0);
    // The two providers build their requests differently, so the whole request is searched as
    // text. The size in the prompt must be that of the rendered page.
    EXPECT_NE(asked.dump().find("Esta imagem é um gráfico (1200×825 pixels)"), std::string::npos);
  }
}

}  // namespace
}  // namespace zavo::engine::detail
