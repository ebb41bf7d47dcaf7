// The real desktop program, reporting its first paint.
#include "app/app.hpp"
#include "paint_probe.hpp"
#include "shell/window.hpp"

int main() {
  zavo::RunSeams seams;
  seams.after_start_up = [](zavo::shell::AppWindow& window) {
    bench::poll_first_paint(window.web_view());
  };
  zavo::run_with(std::move(seams));
}
