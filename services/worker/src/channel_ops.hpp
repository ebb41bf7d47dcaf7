// The operations the cloud service asks of the worker over the channel: one
// small function each, over the same file operations as the HTTP routes.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "folder_lister.hpp"
#include "folders.hpp"
#include "protection_service.hpp"
#include "write_journal.hpp"
#include "zavo/channel_error.hpp"

namespace zavo::worker {

// What the operations work with.
struct ChannelTools {
  FolderGuard& folders;
  FolderLister& lister;
  ProtectionService& protection;
  WriteJournal& journal;
};

// Answers one request {"id", "op", ...}: {"id", "ok": true, "resultado"} or
// the refusal. Never throws.
nlohmann::json answer_channel_request(ChannelTools& tools, const nlohmann::json& request);

}  // namespace zavo::worker
