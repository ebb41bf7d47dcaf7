// Small pieces every family of tools uses: argument reading, schemas, the
// activity's verbs, and the outcomes of errors and of the user's decisions.
#pragma once

#include <string>
#include <vector>

#include "tools/tool.hpp"

namespace zavo::engine::detail {

// Tool-side limits shared by the reading tools and the document readers.
inline constexpr std::size_t kMaxReadChars = 100000;

json schema(json properties, std::vector<std::string> required);
json str(const char* description);

// A required text argument; a ToolError when it is missing.
std::string text_arg(const json& args, const char* key);
// An optional text argument, empty when absent.
std::string opt_text(const json& args, const char* key);

std::string lower(std::string s);
std::string parent_of(const std::string& path);
// The last name of a path.
std::string file_name(const std::string& path);
// The lower-case extension of a path's file name, without its dot; empty
// when it has none.
std::string extension_of(const std::string& path);
// A ToolError unless `path` ends in "." + `ext`.
void require_extension(ToolContext& ctx, const std::string& path, const char* ext);
// A file of the work folder that must exist; a ToolError when it does not or
// cannot be read.
std::string read_existing(ToolContext& ctx, const std::string& path);
// The first `max_bytes` of a text, without splitting a character.
std::string head(const std::string& s, std::size_t max_bytes);

// "Lendo arquivo relatorio.txt": the tool's label, capitalised, and its target.
std::string verb(const std::string& tool, const std::string& target);

// The outcome of a call that failed, for the model and the activity.
ToolOutcome fail(const std::string& tool, const std::string& message);
// The outcome of a change the user decided on.
ToolOutcome decided(const std::string& tool, const std::string& target, const Decision& d,
                    const std::string& encoding_note = {});

// Tool output must be valid UTF-8 to travel as JSON to the model and the
// task's events; a byte that slipped through becomes U+FFFD.
void make_valid(std::string& s);
void make_valid(json& j);

}  // namespace zavo::engine::detail

namespace zavo::engine::detail {

// One call to a model other than the task's (vision, reinforcement), metered;
// a provider failure becomes a ToolError starting with `failed`, a profile
// that cannot be used one starting with `unusable`.
ChatResult side_call(ToolContext& ctx, const ModelProfile& profile, const ChatRequest& req,
                     const std::string& failed, const std::string& unusable);

}  // namespace zavo::engine::detail
