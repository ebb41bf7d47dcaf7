/*
 * Builds the AppCore and connects its parts. The context comes first, because the bridge and
 * several plug-ins are made from it; then the system parts, each taken from the seams if given and
 * otherwise from the platform's factory. The plug-ins and the two host commands are added to the
 * bridge last, and they refer back into the core. Assembling does not start the worker: that waits
 * in start_up_hook, which the caller runs once its window exists.
 */
#include "app/app_assembly.hpp"

#include <cstdlib>
#include <thread>
#include <utility>

#include "lib/config.hpp"
#include "lib/native_commands.hpp"
#include "shell/app_info_plugin.hpp"
#include "shell/opener_plugin.hpp"
#include "shell/resources_plugin.hpp"
#include "shell/updater_plugin.hpp"
#include "shell/worker_token_plugin.hpp"
#include "update/manifest.hpp"

namespace zavo {

namespace {

// Nobody can join these threads, so whatever the work refers to must live as long as the process;
// an exception escaping from it would end the program.
void detached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

update::UpdaterSettings updater_settings(const AppContext& context,
                                         const std::optional<std::string>& endpoint,
                                         std::string temp_folder) {
  // An endpoint from the seams wins over the configured one; the public key always comes from the
  // configuration, so a replaced endpoint still has to serve updates signed for that key.
  return update::UpdaterSettings{
      endpoint.value_or(std::string(config::update_endpoint())),
      std::string(config::updater_public_key()),
      context.package.version,
      update::this_target_keys(),
      config::loopback_updates(),
      std::move(temp_folder),
  };
}

std::shared_ptr<shell::UpdaterPlugin> updater_plugin(const AppCore& core,
                                                     PlatformFactories& platform,
                                                     const std::optional<std::string>& endpoint,
                                                     std::shared_ptr<shell::ResourceTable> table) {
  shell::UpdaterPorts ports{
      platform.post_to_loop,
      detached,
      [send = platform.send_event](std::uint64_t channel, nlohmann::json message) {
        // Wraps each message with its channel number, as in {"channel": 7, "message": ...}, so
        // that the receiver can tell the channels apart.
        send({{"channel", channel}, {"message", std::move(message)}});
      },
      // Installing ends the process at once, without the exit request: the
      // page stopped the worker before asking, and the installer waits for
      // this process to end.
      [] { std::exit(0); },
  };
  // Moves temp_folder out of platform, so this can be called only once per PlatformFactories. The
  // installer gets an empty string when the resource folder is not known.
  return std::make_shared<shell::UpdaterPlugin>(
      updater_settings(core.context, endpoint, std::move(platform.temp_folder)),
      platform.installer(resource_dir().path.value_or(std::string())), std::move(table),
      std::move(ports));
}

// Hands out references into the core, not copies. The launcher must be set by then, since its
// pointer is dereferenced here.
Supervision supervision_of(AppCore& core) {
  return Supervision{core.worker, *core.launcher, *core.clock, *core.log, detached};
}

}  // namespace

std::unique_ptr<AppCore> assemble(PlatformFactories platform, RunSeams seams) {
  auto core = std::make_unique<AppCore>(build_app_context());
  core->launcher = seams.launcher ? std::move(seams.launcher) : platform.launcher();
  core->opener = seams.opener ? std::move(seams.opener) : platform.opener();
  core->file_manager = seams.file_manager ? std::move(seams.file_manager) : platform.file_manager();
  // The callbacks below capture this plain pointer; the AppCore stays at the same address when
  // core is returned to the caller.
  AppCore* self = core.get();

  // 1-3. Plug-ins: external-open, dialog, updater.
  core->bridge.add_plugin(std::make_shared<shell::OpenerPlugin>(
      *core->opener, config::OpenerHosts{}, std::string(config::cloud_base_url())));
  core->bridge.add_plugin(std::make_shared<shell::DialogPlugin>(platform.dialog_parent));
  // The updater and resources plug-ins share this one table, so an entry that one of them puts in
  // can be found by the other.
  auto resources = std::make_shared<shell::ResourceTable>();
  core->bridge.add_plugin(updater_plugin(*core, platform, seams.update_endpoint, resources));
  core->bridge.add_plugin(std::make_shared<shell::ResourcesPlugin>(resources));
  core->bridge.add_plugin(std::make_shared<shell::AppInfoPlugin>(
      core->context.package.name, core->context.package.version, std::string(config::kIdentifier)));
  core->bridge.add_plugin(std::make_shared<shell::WorkerTokenPlugin>(core->worker.token));

  // 4. Start-up hook: the worker starts only once the main window exists.
  core->start_up_hook = [self] { start_up_hook(supervision_of(*self), resource_dir()); };

  // 5. Managed state: `worker` starts with an empty slot.

  // 6. The host's own commands.
  core->bridge.add_command({"revelar_na_pasta", {"caminho"}, [self](const nlohmann::json& args) {
                              // get throws when "caminho" is not a string. An error text from the
                              // call becomes a failed result for the page, and no error a plain
                              // success.
                              const auto error = revelar_na_pasta(
                                  *self->file_manager, args["caminho"].get<std::string>());
                              return error ? shell::CallResult::failure(*error)
                                           : shell::CallResult::success();
                            }});
  core->bridge.add_command({"encerrar_worker", {}, [self](const nlohmann::json&) {
                              encerrar_worker(self->worker);
                              return shell::CallResult::success();
                            }});
  return core;
}

}  // namespace zavo
