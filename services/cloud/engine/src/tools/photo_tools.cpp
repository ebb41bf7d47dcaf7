// The photographer's tools: what each photo's EXIF says (date, place,
// camera), and the renaming of a batch of photos as one change the user
// reviews on one card and undoes in one step.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "tools/photo_exif.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "zavo/encoding.hpp"

namespace zavo::engine::detail {

namespace {

// photos_in holds the full bytes of each photo at once, so the count has to be bounded.
constexpr std::size_t kMaxPhotos = 500;

struct Photo {
  std::string name;
  std::string path;
  // Kept after the EXIF is read because photos_rename hashes them.
  std::string bytes;
  std::optional<PhotoExif> exif;
  bool protected_place = false;  // its folder is under data protection
};

// The dot stays in the result, and a name that only starts with a dot, such as ".jpg", has no
// extension.
std::string extension_of(const std::string& name) {
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : lower(name.substr(dot));
}

bool is_photo(const std::string& name) {
  static const std::set<std::string> kinds{".jpg",  ".jpeg", ".jpe",  ".tif",
                                           ".tiff", ".png",  ".heic", ".webp"};
  return kinds.count(extension_of(name)) > 0;
}

// The photos of a folder, each read once, in name order.
std::vector<Photo> photos_in(ToolContext& ctx, const std::string& dir) {
  std::vector<FileInfo> entries = ctx.env.files.list(dir);
  // This order shows in the report and also settles equal dates in sort_by_date.
  std::sort(entries.begin(), entries.end(),
            [](const FileInfo& a, const FileInfo& b) { return a.name < b.name; });
  std::vector<Photo> out;
  for (const auto& e : entries) {
    if (e.is_dir || !is_photo(e.name)) continue;
    // Tested before a photo is added, so a folder of exactly 500 passes and one more photo throws.
    if (out.size() == kMaxPhotos) {
      throw ToolError("a pasta tem mais de " + std::to_string(kMaxPhotos) +
                      " fotos; divida-as em pastas menores");
    }
    // Entries that do not resolve inside the scope or cannot be read are left out without an
    // error, so they appear in no listing and cannot be renamed.
    auto path = ctx.scope.resolve(dir + "/" + e.name);
    if (!path) continue;
    auto bytes = ctx.env.files.read(*path);
    if (!bytes) continue;
    Photo p{e.name, *path, std::move(*bytes), std::nullopt, false};
    // Reads from p.bytes, since the local bytes have already been moved from.
    p.exif = read_exif(p.bytes);
    p.protected_place = ctx.env.files.under_protection(*path);
    out.push_back(std::move(p));
  }
  return out;
}

std::string place_of(const Photo& p) {
  // Testing latitude is enough, because read_exif sets both coordinates or neither.
  if (!p.exif || !p.exif->latitude) return {};
  // Says that a place exists without giving it. photo_json withholds the coordinates under the
  // same condition, so the two must change together.
  if (p.protected_place) return "omitido (pasta sob proteção de dados)";
  char buf[64];
  // Five decimals are about one metre of latitude.
  std::snprintf(buf, sizeof buf, "%.5f, %.5f", *p.exif->latitude, *p.exif->longitude);
  return buf;
}

std::string taken_of(const Photo& p) { return p.exif ? p.exif->taken : std::string(); }

// One line of the report: the photo, when, where, with what.
std::string describe(const Photo& p) {
  std::string line = p.name + " — ";
  const std::string taken = taken_of(p);
  line += taken.empty() ? "sem data EXIF" : "tirada em " + taken;
  if (const std::string place = place_of(p); !place.empty()) line += " — local: " + place;
  if (p.exif && !p.exif->camera.empty()) line += " — câmera: " + p.exif->camera;
  // Word processors lay a picture out as stored, not as its EXIF turns it.
  if (p.exif && p.exif->orientation != 1) {
    line += " — gravada girada (orientação EXIF " + std::to_string(p.exif->orientation) +
            "): num documento, use uma cópia feita com photo_edit, que fica em pé";
  }
  return line;
}

// An unknown date is an explicit null, while an unknown or withheld place has no keys at all.
json photo_json(const Photo& p) {
  json j = {{"arquivo", p.name}, {"data", taken_of(p).empty() ? json(nullptr) : json(taken_of(p))}};
  if (p.exif && p.exif->latitude && !p.protected_place) {
    j["latitude"] = *p.exif->latitude;
    j["longitude"] = *p.exif->longitude;
  }
  return j;
}

// Tells the same photos twice: as text lines in result and as JSON in event_detail.
ToolOutcome photos_info(ToolContext& ctx, const ToolCall& call) {
  const std::string dir = ctx.confine(call.arguments, "path");
  std::vector<Photo> photos = photos_in(ctx, dir);
  ToolOutcome out;
  out.verb_human = verb("photos_info", ctx.scope.relative(dir));
  if (photos.empty()) {
    out.result = "Nenhuma foto em " + ctx.scope.relative(dir) + ".";
    return out;
  }
  out.result = std::to_string(photos.size()) + " fotos em " + ctx.scope.relative(dir) + ":";
  json listed = json::array();
  for (const auto& p : photos) {
    out.result += "\n- " + describe(p);
    listed.push_back(photo_json(p));
  }
  out.event_detail = {{"fotos", listed}};
  return out;
}

// A new name inside the same folder: no folder in it, and not "." or "..".
std::string checked_name(const std::string& name) {
  if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
      name == "..") {
    throw ToolError("nome inválido: " + name + " (só o nome do arquivo, sem pasta)");
  }
  return name;
}

// Photos with a date first, oldest first; the rest after them by name.
void sort_by_date(std::vector<Photo>& photos) {
  // The sort is stable, so photos with equal dates, or with none, keep the name order of
  // photos_in.
  std::stable_sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) {
    const std::string ta = taken_of(a);
    const std::string tb = taken_of(b);
    // When just one of the two has a date, that one goes first; a plain comparison would put the
    // empty string ahead.
    if (ta.empty() != tb.empty()) return tb.empty();
    // Year-first text with fixed widths sorts by time, so no parsing is needed.
    return ta < tb;
  });
}

// Builds a plan of new names, checks it as a whole and hands it to ctx.stage as a single change;
// it renames no file itself. Any problem throws before staging, so a batch with one bad name is
// never proposed in part.
ToolOutcome photos_rename(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string dir = ctx.confine(a, "path");
  const std::string where = ctx.scope.relative(dir);
  std::vector<Photo> photos = photos_in(ctx, dir);
  // These are positions in photos, so they hold only while it keeps its order: the files branch
  // uses them, the prefix branch sorts and does not.
  std::map<std::string, std::size_t> by_name;
  for (std::size_t i = 0; i < photos.size(); ++i) by_name[photos[i].name] = i;

  // (photo, new name), in the order the report tells them.
  std::vector<std::pair<const Photo*, std::string>> plan;
  const std::string prefix = opt_text(a, "prefix");
  // A non-empty files list is used even when a prefix is given too.
  if (a.contains("files") && a["files"].is_array() && !a["files"].empty()) {
    for (const auto& f : a["files"]) {
      if (!f.is_object()) throw ToolError("cada item de files precisa de from e to");
      const std::string from = checked_name(text_arg(f, "from"));
      auto it = by_name.find(from);
      // The lookup covers only what photos_in returned, so other files of the folder cannot be
      // renamed this way.
      if (it == by_name.end()) throw ToolError("foto não encontrada em " + where + ": " + from);
      plan.emplace_back(&photos[it->second], checked_name(text_arg(f, "to")));
    }
  } else if (!prefix.empty()) {
    // The number and extension add no separator, so checking the prefix with one digit covers all
    // the names built from it.
    checked_name(prefix + "1");
    // Must come before the plan is filled: plan keeps pointers into photos, and sorting later
    // would make them point at other photos.
    sort_by_date(photos);
    long long start =
        a.contains("start") && a["start"].is_number_integer() ? a["start"].get<long long>() : 1;
    if (start < 0) start = 1;
    // Wide enough for the last number, and at least 2, so that names sort in numeric order: 120
    // photos from 1 need three digits and begin at 001, while 8 photos from 95 end at 102 and
    // begin at 095.
    const std::size_t width = std::max<std::size_t>(
        2, std::to_string(start + static_cast<long long>(photos.size()) - 1).size());
    for (std::size_t i = 0; i < photos.size(); ++i) {
      std::string number = std::to_string(start + static_cast<long long>(i));
      // Taking the min keeps the unsigned subtraction from wrapping; "7" at width 3 gets two
      // zeros.
      number.insert(0, width - std::min(width, number.size()), '0');
      plan.emplace_back(&photos[i], prefix + number + extension_of(photos[i].name));
    }
  } else {
    throw ToolError("informe prefix (numeração pela data de cada foto) ou files [{from, to}]");
  }
  if (plan.empty()) throw ToolError("nenhuma foto em " + where);

  std::set<std::string> sources;
  std::set<std::string> targets;
  for (const auto& [photo, to] : plan) {
    // Only an explicit files list can name a photo twice; the prefix branch visits each once.
    if (!sources.insert(photo->name).second)
      throw ToolError("a foto aparece duas vezes: " + photo->name);
    if (!targets.insert(to).second) throw ToolError("dois arquivos ficariam com o nome " + to);
  }
  // A new name may be one this batch frees, never a file that stays.
  for (const auto& to : targets) {
    // This lets names be swapped within the batch: a.jpg to b.jpg and b.jpg to a.jpg passes, since
    // both are sources.
    if (sources.count(to) > 0) continue;
    auto p = ctx.scope.resolve(dir + "/" + to);
    if (!p) throw ToolError("caminho fora da pasta de trabalho: " + to);
    // Reading serves as the test for existence, and it also finds files that are not photos.
    if (ctx.env.files.read(*p))
      throw ToolError("já existe um arquivo chamado " + to + " em " + where);
  }

  json batch = json::array();
  json before = json::array();
  json after = json::array();
  std::string report;
  for (const auto& [photo, to] : plan) {
    if (photo->name == to) continue;  // already so named
    auto target = ctx.scope.resolve(dir + "/" + to);
    if (!target) throw ToolError("caminho fora da pasta de trabalho: " + to);
    // The hash is of the bytes photos_in read, which ties each entry to the content the plan was
    // made from.
    batch.push_back(
        {{"de", photo->path}, {"para", *target}, {"sha256", encoding::sha256_hex(photo->bytes)}});
    before.push_back(photo->name);
    after.push_back(to);
    // describe begins with the name and " — ", which is 5 bytes because the dash takes 3 in UTF-8;
    // cutting name plus 5 leaves only the details.
    report += "\n- " + photo->name + " → " + to + " (" +
              describe(*photo).substr(photo->name.size() + 5) + ")";
  }
  ToolOutcome out;
  out.verb_human = verb("photos_rename", where);
  // With each photo already named as asked, the user is not bothered with an empty change.
  if (batch.empty()) {
    out.result = "As fotos de " + where + " já têm esses nomes; nada foi renomeado.";
    return out;
  }
  ChangeRequest c;
  c.tool_name = "photos_rename";
  c.detail = {{"operacao", "renomear_lote"},
              {"lote", batch},
              {"scope_path", dir},
              {"params", {{"path", dir}, {"quantidade", batch.size()}}}};
  if (!prefix.empty()) c.detail["params"]["prefix"] = prefix;
  // before and after run in parallel: the same index is the same photo, with unchanged ones left
  // out of both.
  c.before = before;
  c.after = after;
  Decision d = ctx.stage(c);
  // Without acceptance the outcome comes from decided, and the report of renamed photos is
  // dropped.
  if (!d.accepted()) return decided("photos_rename", where, d);
  out.result = "Renomeadas " + std::to_string(batch.size()) + " fotos em " + where +
               (prefix.empty() ? "" : ", numeradas pela data em que foram tiradas") + ":" + report;
  if (!d.comment.empty()) out.result += "\nComentário do usuário: " + d.comment;
  out.event_detail = {{"decisao", d.status}, {"quantidade", batch.size()}};
  return out;
}

// Only path is required, because prefix and files are alternatives; a call with neither is refused
// by photos_rename itself.
json rename_schema() {
  json s = schema({{"path", str("Pasta das fotos")},
                   {"prefix", str("Prefixo dos novos nomes, numerados pela data EXIF: foto_ → "
                                  "foto_01.jpg, foto_02.jpg…")}},
                  {"path"});
  s["properties"]["start"] = {{"type", "integer"}, {"description", "Primeiro número (padrão 1)"}};
  s["properties"]["files"] = {
      {"type", "array"},
      {"description", "Ou a lista exata: nome atual e novo nome, na mesma pasta"},
      {"items",
       {{"type", "object"},
        {"properties", {{"from", str("Nome atual")}, {"to", str("Novo nome")}}},
        {"required", {"from", "to"}}}}};
  return s;
}

}  // namespace

// photos_info is a reading tool with an optional path. photos_rename is marked as changing and as
// waiting for the user, which matches its call to ctx.stage.
std::vector<Tool> photo_tools() {
  return {
      {.spec = {"photos_info",
                "Lista as fotos de uma pasta com a data em que foram tiradas, o local (GPS) e a "
                "câmera, lidos do EXIF.",
                schema({{"path", str("Pasta das fotos")}}, {})},
       .label = "lendo os dados das fotos",
       .kind = ToolKind::reading,
       .run = photos_info},
      {.spec = {"photos_rename",
                "Renomeia um lote de fotos de uma pasta numa única alteração (o usuário revisa e "
                "desfaz o lote inteiro): com prefix, numeradas pela data EXIF; ou pela lista "
                "files.",
                rename_schema()},
       .label = "renomeando fotos",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = photos_rename},
  };
}

}  // namespace zavo::engine::detail
