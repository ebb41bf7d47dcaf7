// The desktop program with a scripted user: loads the real embedded interface
// in a real window, then checks the bridge, link interception and the grant
// from inside the page, takes a screenshot and closes the window.
//
// usage: zavo-desktop-e2e <screenshot.png>
//        zavo-desktop-e2e --workbench <screenshot.png>
//   (the second signs a new account up with the cloud service the interface
//   is built with, then shows the workbench)
//        zavo-desktop-e2e --script <driver.js> <screenshot folder>
//   (a page-side driver plays the user; see drive below)
//        zavo-desktop-e2e
//   (as the update installer starts it: the driver and the screenshot folder
//   come from ZAVO_E2E_DRIVER and ZAVO_E2E_SHOTS)
// ZAVO_E2E_UPDATE_ENDPOINT, when set, replaces the compiled-in update endpoint.
// ZAVO_E2E_BLANK_ACCELERATED=1 paints accelerated with frames that count as
// blank, and waits for the window to fall back to software before the checks.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "shell/window.hpp"

namespace {

class RecordingOpener final : public zavo::UriOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override {
    std::lock_guard guard(mutex);
    opened.push_back(uri);
    return std::nullopt;
  }
  std::mutex mutex;
  std::vector<std::string> opened;
};

RecordingOpener* g_opener = nullptr;
std::string g_screenshot;

[[noreturn]] void fail(const std::string& step, const std::string& detail) {
  std::fprintf(stderr, "E2E FAIL %s: %s\n", step.c_str(), detail.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

void pass(const std::string& step) {
  std::printf("E2E ok %s\n", step.c_str());
  std::fflush(stdout);
}

using Step = std::function<void(zavo::shell::AppWindow&)>;

// Evaluates `body` until it yields `expected`, up to `tries` × 100 ms.
void expect_eventually(zavo::shell::AppWindow& w, const std::string& step, const std::string& body,
                       const std::string& expected, int tries, const Step& next) {
  w.evaluate(body, [&w, step, body, expected, tries, next](bool ok, const std::string& value) {
    if (ok && value == expected) {
      pass(step);
      next(w);
      return;
    }
    if (tries <= 0) fail(step, (ok ? "got " : "error ") + value);
    g_timeout_add_once(
        100,
        [](gpointer data) {
          std::unique_ptr<std::function<void()>> again(static_cast<std::function<void()>*>(data));
          (*again)();
        },
        new std::function<void()>([&w, step, body, expected, tries, next] {
          expect_eventually(w, step, body, expected, tries - 1, next);
        }));
  });
}

// Polls a condition on the host's side up to `tries` × 100 ms.
void await_host(zavo::shell::AppWindow& w, const std::string& step,
                const std::function<bool(zavo::shell::AppWindow&)>& condition, int tries,
                const Step& next) {
  if (condition(w)) {
    pass(step);
    next(w);
    return;
  }
  if (tries <= 0) fail(step, "not within the time limit");
  g_timeout_add_once(
      100,
      [](gpointer data) {
        std::unique_ptr<std::function<void()>> again(static_cast<std::function<void()>*>(data));
        (*again)();
      },
      new std::function<void()>(
          [&w, step, condition, tries, next] { await_host(w, step, condition, tries - 1, next); }));
}

void close_window(zavo::shell::AppWindow& w) {
  pass("closing");
  gtk_window_close(w.gtk_window());
}

// A page of another origin in the same window: no bridge object, no message
// handler, and no relay answering the bridge's own events.
void check_foreign_page(zavo::shell::AppWindow& w) {
  webkit_web_view_load_html(w.web_view(), "<p>outra origem</p>", "http://127.0.0.1:9/");
  expect_eventually(
      w, "foreign page gets no operation",
      "if (location.origin !== 'http://127.0.0.1:9') return 'still loading';"
      "const handlers = window.webkit && window.webkit.messageHandlers;"
      "let channel = 'ausente';"
      "if (handlers && handlers.zavo) {"
      "  const answer = JSON.parse(await handlers.zavo.postMessage("
      "    JSON.stringify({ cmd: 'plugin:app|version', args: {} })));"
      "  channel = answer.ok ? 'concedido' : answer.error;"
      "}"
      "const relayed = await new Promise((resolve) => {"
      "  window.addEventListener('zavo:host-answer', () => resolve('respondido'));"
      "  window.dispatchEvent(new CustomEvent('zavo:host-call', { detail: JSON.stringify("
      "    { id: 1, cmd: 'plugin:app|version', args: {} }) }));"
      "  setTimeout(() => resolve('sem resposta'), 500);"
      "});"
      "return [typeof window.__ZAVO_HOST__, channel, relayed];",
      "[\"undefined\",\"ausente\",\"sem resposta\"]", 100, close_window);
}

// A hidden window: the page learns it is hidden, and after a grace the host
// drops the engine's memory caches, once however long it stays hidden;
// shown again, the page is visible.
void check_hidden_window(zavo::shell::AppWindow& w) {
  gtk_widget_hide(GTK_WIDGET(w.gtk_window()));
  expect_eventually(w, "page hidden with its window", "return document.visibilityState;",
                    "\"hidden\"", 50, [](zavo::shell::AppWindow& w) {
                      await_host(
                          w, "memory caches dropped while hidden",
                          [](zavo::shell::AppWindow& w) { return w.caches_dropped() > 0; }, 150,
                          [](zavo::shell::AppWindow& w) {
                            // Longer than the grace again: still one drop for this hiding.
                            g_timeout_add_once(
                                6000,
                                [](gpointer data) {
                                  auto& w = *static_cast<zavo::shell::AppWindow*>(data);
                                  if (w.caches_dropped() != 1) {
                                    fail("one drop per hiding",
                                         std::to_string(w.caches_dropped()) + " drops");
                                  }
                                  gtk_widget_show(GTK_WIDGET(w.gtk_window()));
                                  gtk_window_present(w.gtk_window());
                                  expect_eventually(w, "page visible again with its window",
                                                    "return document.visibilityState;",
                                                    "\"visible\"", 50, check_foreign_page);
                                },
                                &w);
                          });
                    });
}

void check_refused_operation(zavo::shell::AppWindow& w) {
  expect_eventually(w, "refused operation",
                    "return await window.__ZAVO_HOST__.invoke('plugin:window|close', {})"
                    ".then(() => 'ran', (e) => String(e));",
                    "\"Operação não permitida: plugin:window|close\"", 0, check_hidden_window);
}

void check_link_interception(zavo::shell::AppWindow& w) {
  static std::string before;
  before = w.uri();
  w.evaluate(
      "const a = document.createElement('a');"
      "a.href = 'https://provider.example/chaves'; a.target = '_blank';"
      "a.textContent = 'onde pegar?'; document.body.appendChild(a); a.click(); return true;",
      [&w](bool ok, const std::string&) {
        if (!ok) fail("link click", "script failed");
        g_timeout_add_once(
            500,
            [](gpointer data) {
              auto& w = *static_cast<zavo::shell::AppWindow*>(data);
              {
                std::lock_guard guard(g_opener->mutex);
                if (g_opener->opened !=
                    std::vector<std::string>{"https://provider.example/chaves"}) {
                  fail("link click", "shell-open did not receive the link");
                }
              }
              if (w.uri() != before) fail("link click", "the web view navigated to " + w.uri());
              pass("link click reached shell-open without navigating");
              check_refused_operation(w);
            },
            &w);
      });
}

void take_screenshot(zavo::shell::AppWindow& w) {
  // Let the page paint, then grab the real X screen.
  g_timeout_add_once(
      700,
      [](gpointer data) {
        auto& w = *static_cast<zavo::shell::AppWindow*>(data);
        const std::string command = "import -window root " + g_screenshot;
        gint status = 0;
        GError* error = nullptr;
        if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, &error) ||
            status != 0) {
          fail("screenshot", error != nullptr ? error->message : "import failed");
        }
        pass("screenshot " + g_screenshot);
        check_link_interception(w);
      },
      &w);
}

// A frame of another origin inside the app's own page (served on loopback by
// the harness) reaches neither the bridge nor the handler behind it; the page
// itself still does. The frame stays in view for the screenshot.
void check_foreign_frame(zavo::shell::AppWindow& w) {
  const char* url = std::getenv("ZAVO_E2E_FOREIGN_FRAME");
  if (url == nullptr) fail("foreign frame", "ZAVO_E2E_FOREIGN_FRAME is not set");
  expect_eventually(
      w, "foreign frame in the app's page gets no operation",
      "const frame = document.createElement('iframe');"
      "frame.src = " +
          nlohmann::json(url).dump() +
          ";"
          "frame.style.cssText = 'position:fixed;right:24px;bottom:24px;width:520px;"
          "height:120px;border:2px solid #c0392b;z-index:99999';"
          "const seen = new Promise((resolve) => {"
          "  setTimeout(() => resolve('a moldura não respondeu'), 10000);"
          "  window.addEventListener('message', (event) => {"
          "    if (event.source === frame.contentWindow) resolve(event.data);"
          "  });"
          "});"
          "document.body.appendChild(frame);"
          "return [await seen, await window.__ZAVO_HOST__.invoke('plugin:app|version')];",
      // A few tries: an evaluation cut off while the page is still settling
      // answers nothing; a frame that gets through answers the same each time.
      "[\"ponte:undefined canal:ausente pai:bloqueado evento:bloqueado\",\"1.0.2\"]", 3,
      [](zavo::shell::AppWindow& w) {
        // The screenshot shows the screen the page settles on, not the
        // "Conectando…" of a start that a loaded machine keeps slow.
        expect_eventually(w, "start-up screen left",
                          "return document.querySelector('.root-connecting') === null;", "true",
                          200, take_screenshot);
      });
}

void start_driver(zavo::shell::AppWindow& w) {
  expect_eventually(w, "page answers through the bridge",
                    "return window.__ZAVO_HOST__ ? await "
                    "window.__ZAVO_HOST__.invoke('plugin:app|version') : null;",
                    "\"1.0.2\"", 150, [](zavo::shell::AppWindow& w) {
                      expect_eventually(
                          w, "entry page rendered",
                          "return [document.documentElement.lang, document.title,"
                          " document.getElementById('root').childElementCount > 0,"
                          " document.documentElement.classList.contains('desktop-app')];",
                          "[\"pt-BR\",\"Zavo AI\",true,true]", 100, check_foreign_frame);
                    });
}

void screenshot_then_close(zavo::shell::AppWindow& w) {
  g_timeout_add_once(
      700,
      [](gpointer data) {
        auto& w = *static_cast<zavo::shell::AppWindow*>(data);
        const std::string command = "import -window root " + g_screenshot;
        gint status = 0;
        if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) ||
            status != 0) {
          fail("screenshot", "import failed");
        }
        pass("screenshot " + g_screenshot);
        close_window(w);
      },
      &w);
}

// Signs up through the cloud service from inside the page (a cross-origin
// request from the app origin), stores the session and reloads.
void start_workbench_driver(zavo::shell::AppWindow& w) {
  expect_eventually(
      w, "signed up from the app origin",
      "if (!window.__ZAVO_HOST__) return 'loading';"
      "const base = 'http://127.0.0.1:8710';"
      "const terms = await (await fetch(base + '/api/auth/termos')).json();"
      "const r = await fetch(base + '/api/auth/register', { method: 'POST',"
      "  headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({"
      "  email: 'janela@zavo.test', password: 'senha-forte-123', display_name: 'Ana Janela',"
      "  documento: '529.982.247-25', aceite_termos_versao: terms.versao }) });"
      "const answer = await r.json();"
      "if (!answer.access_token) return r.status + ' ' + JSON.stringify(answer);"
      "localStorage.setItem('zavo:token', answer.access_token);"
      "setTimeout(() => location.reload(), 0); return 'ok';",
      "\"ok\"", 150, [](zavo::shell::AppWindow& w) {
        expect_eventually(w, "workbench shown",
                          "const root = document.querySelector('[data-state]');"
                          "return root ? root.dataset.state : null;",
                          "\"workbench\"", 150, screenshot_then_close);
      });
}

// A page-side driver plays the user. The script defines
// `window.__zavoDriver.step()`, which answers "wait", "step:<what>",
// "shot:<name>", "done" or "fail:<why>"; it is injected again after every
// page load, and keeps its own progress across loads.
std::string g_driver_script;
std::string g_shots_dir;
int g_polls_left = 3000;  // at least 100 ms each while waiting: a bounded run

void drive(zavo::shell::AppWindow& w);

void drive_later(zavo::shell::AppWindow& w, guint delay_ms) {
  g_timeout_add_once(
      delay_ms,
      [](gpointer data) {
        std::unique_ptr<std::function<void()>> again(static_cast<std::function<void()>*>(data));
        (*again)();
      },
      new std::function<void()>([&w] { drive(w); }));
}

std::string unquoted(const std::string& json) {
  if (json.size() >= 2 && json.front() == '"' && json.back() == '"') {
    return json.substr(1, json.size() - 2);
  }
  return json;
}

void drive(zavo::shell::AppWindow& w) {
  if (--g_polls_left <= 0) fail("driver", "no end within the time limit");
  w.evaluate(
      "if (!window.__ZAVO_HOST__ || document.readyState !== 'complete') return 'wait';"
      "if (!window.__zavoDriver) return 'inject';"
      "return await window.__zavoDriver.step();",
      [&w](bool ok, const std::string& value) {
        if (!ok) return drive_later(w, 100);  // a page load under way
        const std::string answer = unquoted(value);
        if (answer == "wait") return drive_later(w, 100);
        if (answer == "inject") {
          w.evaluate(g_driver_script + "\nreturn 'ok';", [&w](bool loaded, const std::string& why) {
            if (!loaded) fail("driver", "the script did not load: " + why);
            drive_later(w, 0);
          });
          return;
        }
        if (answer == "done") {
          pass("driver done");
          return close_window(w);
        }
        if (answer.rfind("step:", 0) == 0) {
          pass(answer.substr(5));
          return drive_later(w, 0);
        }
        if (answer.rfind("shot:", 0) == 0) {
          static std::string path;
          path = g_shots_dir + "/desktop-" + answer.substr(5) + ".png";
          // let the page paint, then grab the real X screen
          g_timeout_add_once(
              400,
              [](gpointer data) {
                auto& w = *static_cast<zavo::shell::AppWindow*>(data);
                const std::string command = "import -window root " + path;
                gint status = 0;
                if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status,
                                               nullptr) ||
                    status != 0) {
                  fail("screenshot", "import failed");
                }
                pass("screenshot " + path);
                drive(w);
              },
              &w);
          return;
        }
        fail("driver", answer);
      });
}

}  // namespace

int main(int argc, char** argv) {
  const bool workbench = argc == 3 && std::string(argv[1]) == "--workbench";
  const char* env_driver = std::getenv("ZAVO_E2E_DRIVER");
  const char* env_shots = std::getenv("ZAVO_E2E_SHOTS");
  const bool from_env = argc == 1 && env_driver != nullptr && env_shots != nullptr;
  const bool scripted = from_env || (argc == 4 && std::string(argv[1]) == "--script");
  if (argc != 2 && !workbench && !scripted) {
    std::fprintf(stderr,
                 "usage: zavo-desktop-e2e [--workbench] <screenshot.png>\n"
                 "       zavo-desktop-e2e --script <driver.js> <screenshot folder>\n");
    return 2;
  }
  if (scripted) {
    const char* driver = from_env ? env_driver : argv[2];
    gchar* text = nullptr;
    if (!g_file_get_contents(driver, &text, nullptr, nullptr)) {
      std::fprintf(stderr, "cannot read %s\n", driver);
      return 2;
    }
    g_driver_script = text;
    g_free(text);
    g_shots_dir = from_env ? env_shots : argv[3];
  }
  g_screenshot = argv[argc - 1];
  std::printf("E2E pid %ld\n", static_cast<long>(getpid()));
  std::fflush(stdout);
  auto opener = std::make_unique<RecordingOpener>();
  g_opener = opener.get();
  zavo::RunSeams seams;
  seams.opener = std::move(opener);
  if (const char* endpoint = std::getenv("ZAVO_E2E_UPDATE_ENDPOINT")) {
    seams.update_endpoint = endpoint;
  }
  const char* blank = std::getenv("ZAVO_E2E_BLANK_ACCELERATED");
  const bool blank_accelerated = blank != nullptr && std::string(blank) == "1";
  if (blank_accelerated) {
    seams.painting = zavo::PaintingChoice::accelerated;
    seams.accelerated_frames_blank = true;
  }
  if (scripted) {
    seams.after_start_up = [](zavo::shell::AppWindow& w) { drive(w); };
  } else if (blank_accelerated && !workbench) {
    seams.after_start_up = [](zavo::shell::AppWindow& w) {
      await_host(
          w, "window fell back to software painting",
          [](zavo::shell::AppWindow& w) { return !w.paints_accelerated(); }, 150, start_driver);
    };
  } else {
    seams.after_start_up = workbench ? start_workbench_driver : start_driver;
  }
  zavo::run_with(std::move(seams));
}
