/*
 * Samples a formula in x over a range and returns the points, or throws a CurveError that says
 * what to correct. evaluate_curve checks the parameters, gets its x values from sample_points,
 * parses the formula once to find names without a value, and only then binds the variables and
 * evaluates each point. A curve comes back complete or not at all: one value that is not finite
 * fails the whole request.
 */
#include "tools/chart_formula.hpp"

#include <muParser.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <set>

namespace zavo::engine::detail {

namespace {

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Accepts a letter or underscore followed by letters, digits or underscores. The casts matter
// because the cctype functions are undefined for negative char values.
bool valid_name(const std::string& name) {
  if (name.empty() || (std::isalpha(static_cast<unsigned char>(name[0])) == 0 && name[0] != '_'))
    return false;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
  }
  return true;
}

std::string names(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& n : list) out += (out.empty() ? "" : ", ") + n;
  return out;
}

}  // namespace

std::vector<double> sample_points(double x_min, double x_max, int points, bool log_spacing) {
  // Written as !(x_min < x_max) so that equal ends are refused as well as reversed ones.
  if (!std::isfinite(x_min) || !std::isfinite(x_max) || !(x_min < x_max)) {
    throw CurveError("faixa inválida: x mínimo (" + number(x_min) +
                     ") deve ser menor que x máximo (" + number(x_max) + ")");
  }
  // The lower limit of 2 also protects the division by points - 1 below.
  if (points < 2 || points > kMaxCurvePoints) {
    throw CurveError("número de pontos fora do limite: peça de 2 a " +
                     std::to_string(kMaxCurvePoints) + " (pedido: " + std::to_string(points) + ")");
  }
  if (log_spacing && x_min <= 0) {
    throw CurveError(
        "escala logarítmica em x pede x mínimo maior que zero (pedido: " + number(x_min) + ")");
  }
  std::vector<double> xs(static_cast<std::size_t>(points));
  const double a = log_spacing ? std::log10(x_min) : x_min;
  const double b = log_spacing ? std::log10(x_max) : x_max;
  for (int i = 0; i < points; ++i) {
    // Steps are even in t, which is the exponent when the spacing is logarithmic: from 1 to 100
    // with 3 points, t is 0, 1, 2 and x is 1, 10, 100.
    const double t = a + (b - a) * i / (points - 1);
    xs[static_cast<std::size_t>(i)] = log_spacing ? std::pow(10.0, t) : t;
  }
  // the ends exactly as asked, free of the power's rounding
  xs.front() = x_min;
  xs.back() = x_max;
  return xs;
}

Curve evaluate_curve(const CurveRequest& request) {
  if (request.formula.find_first_not_of(" \t\r\n") == std::string::npos)
    throw CurveError("fórmula vazia: escreva y em função de x, ex.: 0.14/(x^0.02-1)");
  for (const auto& [name, value] : request.params) {
    if (!valid_name(name)) throw CurveError("nome de parâmetro inválido: \"" + name + "\"");
    // x is bound to the sampling variable below, so a parameter of that name would take its place.
    if (name == "x") throw CurveError("\"x\" é a variável da curva; não pode ser um parâmetro");
    if (!std::isfinite(value)) throw CurveError("o parâmetro " + name + " não tem um valor finito");
  }
  const std::vector<double> xs =
      sample_points(request.x_min, request.x_max, request.points, request.log_spacing);

  mu::Parser parser;
  double x = 0;
  // muparser keeps pointers to the variables: they must not move
  std::vector<double> values;
  // Reserving the full count keeps push_back from reallocating, which would leave the parser with
  // dangling pointers to the earlier parameters.
  values.reserve(request.params.size());
  std::vector<std::string> undefined;
  try {
    parser.SetExpr(request.formula);
    // every name the formula uses, parsed without requiring them defined
    for (const auto& [name, ptr] : parser.GetUsedVar()) {
      // Missing names are gathered instead of thrown one at a time, so a single message lists them
      // all.
      if (name != "x" && request.params.count(name) == 0) undefined.push_back(name);
    }
  } catch (const mu::Parser::exception_type& e) {
    // GetPos counts from 0; the message counts from 1.
    throw CurveError("fórmula inválida: " + std::string(e.GetMsg()) + " (posição " +
                     std::to_string(e.GetPos() + 1) + " de \"" + request.formula + "\")");
  }
  if (!undefined.empty()) {
    throw CurveError("parâmetro sem valor na fórmula: " + names(undefined) +
                     " (a variável é x; dê os demais em parametros)");
  }
  try {
    parser.DefineVar("x", &x);
    for (const auto& [name, value] : request.params) {
      values.push_back(value);
      parser.DefineVar(name, &values.back());
    }
    Curve out;
    out.x.reserve(xs.size());
    out.y.reserve(xs.size());
    std::vector<double> bad;
    for (double at : xs) {
      // The parser holds the address of x, so assigning it is enough for the next Eval to use the
      // new point.
      x = at;
      const double y = parser.Eval();
      if (!std::isfinite(y)) {
        // Bad points are collected and the loop goes on, so the message can show where in the
        // range the formula breaks down.
        bad.push_back(at);
        continue;
      }
      out.x.push_back(at);
      out.y.push_back(y);
    }
    if (!bad.empty()) {
      std::string where;
      // At most five positions are spelled out: with 8 bad points, five are listed and the message
      // adds 3 more.
      for (std::size_t i = 0; i < bad.size() && i < 5; ++i)
        where += (where.empty() ? "" : ", ") + number(bad[i]);
      if (bad.size() > 5) where += " e em mais " + std::to_string(bad.size() - 5) + " ponto(s)";
      throw CurveError("a fórmula não dá um valor finito em x = " + where +
                       " (divisão por zero, raiz ou logaritmo de negativo?); ajuste a faixa ou "
                       "a fórmula");
    }
    return out;
  } catch (const mu::Parser::exception_type& e) {
    // Catches what the parser raises while binding names or evaluating, after the first parse has
    // already passed.
    throw CurveError("fórmula inválida: " + std::string(e.GetMsg()) + " (\"" + request.formula +
                     "\")");
  }
}

}  // namespace zavo::engine::detail
