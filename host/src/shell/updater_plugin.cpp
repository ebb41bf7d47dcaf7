/*
 * Answers the page's update calls by splitting each into a blocking half and an event-loop half. A
 * check runs in the background, then posts its result back, stores it in the shared resource table
 * and gives the page a number. Download and install find the update again by that number. The
 * state of a pending update is touched on the event loop alone, and the worker gets a copy of what
 * it needs.
 */
#include "shell/updater_plugin.hpp"

#include <string>
#include <utility>

namespace zavo::shell {

using nlohmann::json;

// One found update and how far it has come. The table and the running closures share it, so
// releasing the number during a download does not free it under the worker's completion.
struct UpdaterPlugin::Pending {
  update::FoundUpdate found;
  std::string package_path;  // set once downloaded and verified
  // Set before the worker starts and cleared by its posted completion, so one update has at most
  // one download running.
  bool downloading = false;
};

UpdaterPlugin::UpdaterPlugin(update::UpdaterSettings settings,
                             std::unique_ptr<update::UpdateInstaller> installer,
                             std::shared_ptr<ResourceTable> resources, UpdaterPorts ports)
    : settings_(std::move(settings)),
      installer_(std::move(installer)),
      resources_(std::move(resources)),
      ports_(std::move(ports)) {}

json update_to_page(std::uint32_t rid, const update::FoundUpdate& update) {
  json page = {{"rid", rid},
               {"currentVersion", update.current_version},
               {"version", update.version},
               {"rawJson", update.raw}};
  // Both keys are present even without a value: the page reads null, not a missing key.
  page["date"] = update.date ? json(*update.date) : json(nullptr);
  page["body"] = update.body ? json(*update.body) : json(nullptr);
  return page;
}

bool UpdaterPlugin::call(std::string_view operation, const json& args, Reply reply) {
  if (operation == "check") {
    check(std::move(reply));
  } else if (operation == "download") {
    download(args, std::move(reply), false);
  } else if (operation == "download_and_install") {
    download(args, std::move(reply), true);
  } else if (operation == "install") {
    // A null result has already been answered by pending_of, so the call still counts as known and
    // returns true.
    if (auto pending = pending_of(args, reply, operation)) install(pending, reply);
  } else {
    return false;
  }
  return true;
}

void UpdaterPlugin::check(Reply reply) {
  ports_.background([this, reply = std::move(reply)] {
    auto result = update::check_for_update(settings_);
    // The table belongs to the event-loop thread, so the number is allotted there and not on the
    // worker.
    ports_.post([this, reply, result = std::move(result)] {
      if (!result.error.empty()) return reply(CallResult::failure(result.error));
      // Having nothing to update to is a success without an update object, not an error.
      if (!result.update) return reply(CallResult::success());
      auto pending = std::make_shared<Pending>();
      pending->found = *result.update;
      const auto rid = resources_->add(pending);
      reply(CallResult::success(update_to_page(rid, pending->found)));
    });
  });
}

std::shared_ptr<UpdaterPlugin::Pending> UpdaterPlugin::pending_of(
    const json& args, const Reply& reply, std::string_view operation) const {
  const auto rid = args.find("rid");
  if (rid == args.end() || !is_handle(*rid)) {
    reply(CallResult::failure("Argumento inválido `rid` do comando `" + std::string(operation) +
                              "`"));
    return nullptr;
  }
  // Null for a number that was closed or not given out.
  auto pending = resources_->get<Pending>(rid->get<std::uint32_t>());
  if (!pending) reply(CallResult::failure("a atualização não existe mais; verifique de novo"));
  return pending;
}

void UpdaterPlugin::download(const json& args, Reply reply, bool then_install) {
  auto pending = pending_of(args, reply, then_install ? "download_and_install" : "download");
  if (!pending) return;
  const auto channel = args.find("onEvent");
  if (channel == args.end() || !is_handle(*channel)) {
    return reply(CallResult::failure("Argumento inválido `onEvent` do comando `download`"));
  }
  if (pending->downloading) return reply(CallResult::failure("o download já está em andamento"));
  pending->downloading = true;
  // Forgets an earlier package, so a repeated download that fails leaves nothing to install.
  pending->package_path.clear();

  const std::uint64_t id = channel->get<std::uint64_t>();
  // Called on the worker; each message takes its own trip through the event loop before it reaches
  // the channel.
  auto emit = [this, id](json message) {
    ports_.post([this, id, message = std::move(message)] { ports_.emit(id, message); });
  };
  ports_.background(
      [this, pending, reply = std::move(reply), emit, then_install, found = pending->found] {
        update::DownloadEvents events;
        events.started = [&emit](std::optional<std::uint64_t> length) {
          json data = json::object();
          if (length) data["contentLength"] = *length;
          emit({{"event", "Started"}, {"data", data}});
        };
        events.progress = [&emit](std::size_t chunk) {
          emit({{"event", "Progress"}, {"data", {{"chunkLength", chunk}}}});
        };
        events.finished = [&emit] { emit({{"event", "Finished"}}); };
        auto result = update::download_update(settings_, found, events);
        ports_.post([this, pending, reply, then_install, result = std::move(result)] {
          // Cleared on failure as well, so the page can try again with the same number.
          pending->downloading = false;
          if (!result.error.empty()) return reply(CallResult::failure(result.error));
          pending->package_path = result.path;
          // From here install owns the answer: it replies on failure and otherwise ends the
          // process.
          if (then_install) return install(pending, reply);
          reply(CallResult::success());
        });
      });
}

void UpdaterPlugin::install(const std::shared_ptr<Pending>& pending, const Reply& reply) {
  if (pending->package_path.empty()) {
    return reply(CallResult::failure("a atualização ainda não foi baixada"));
  }
  // An error text means the launch failed; the package path is kept, so install can be called
  // again without a download.
  if (auto error = installer_->launch(pending->package_path, pending->found.version)) {
    return reply(CallResult::failure(*error));
  }
  // The installer waits for this process; the page is never told.
  ports_.exit_process();
}

}  // namespace zavo::shell
