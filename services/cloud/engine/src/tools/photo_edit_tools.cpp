// Editing a photo: resized, cropped or captioned, always into a copy (a new
// file the user approves), so the original stays as the camera wrote it.
// The pixels are worked here and go to no model; the model learns only the
// sizes.
#include <algorithm>
#include <regex>
#include <set>

#include "tools/photo_exif.hpp"
#include "tools/photo_image.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "zavo/encoding.hpp"

namespace zavo::engine::detail {

namespace {

// Limits the steps applied to one copy; in a batch the same list is applied to each photo.
constexpr std::size_t kMaxOperations = 20;
// The review card shows the copy this size (longest side, pixels); a batch's
// copies smaller, side by side.
constexpr int kPreviewSide = 480;
constexpr int kBatchPreviewSide = 200;
constexpr std::size_t kMaxBatch = 100;
// Counts encoded bytes, not decoded pixels: edit_batch adds up the finished copies, and a total
// exactly at the limit still passes.
constexpr std::size_t kMaxBatchBytes = std::size_t{100} << 20;

// The copy keeps the photo's name; one whose format cannot be written here
// (HEIC, TIFF) becomes a JPEG.
std::string default_copy_name(const std::string& name) {
  // "IMG.HEIC" becomes "IMG.jpg". A name whose only dot comes first keeps its full text and gains
  // the ending, so it is not reduced to a bare ".jpg". Different sources can end up with the same
  // name, which edit_batch checks for.
  if (picture_format_for(name)) return name;
  const auto dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0 ? name : name.substr(0, dot)) + ".jpg";
}

// An explicit null counts as absent, while a number sent as a string is refused rather than
// converted.
double number_in(const json& op, const char* key, double fallback = 0) {
  auto it = op.find(key);
  if (it == op.end() || it->is_null()) return fallback;
  if (!it->is_number()) throw ToolError(std::string("'") + key + "' deve ser um número");
  return it->get<double>();
}

int pixels_in(const json& op, const char* key) {
  const double v = number_in(op, key);
  // An absent field reads as 0 and passes, so resized receives 0 for the sizes that were not
  // given. The range is checked before the cast, which drops any decimals.
  if (v < 0 || v > 20000) throw ToolError(std::string("'") + key + "' deve ir de 1 a 20000 pixels");
  return static_cast<int>(v);
}

// A placeholder of data protection ("<NOME_1>"): in a picture it could never
// be turned back into the real name.
bool has_placeholder(const std::string& text) {
  // Needs capitals or underscores, then an underscore and digits, all between angle brackets:
  // "<NOME_1>" matches, "<b>" and "<nome_1>" do not. Static, so the expression is compiled once.
  static const std::regex marker(R"(<[A-Z][A-Z_]*_\d+>)");
  return std::regex_search(text, marker);
}

// One operation applied to `picture`; `done` gets its description.
Picture apply(const Picture& picture, const json& op, bool protected_place, std::string& done) {
  if (!op.is_object()) throw ToolError("cada operação deve ser um objeto com 'op'");
  const std::string kind = opt_text(op, "op");
  if (kind == "resize") {
    ResizeSpec spec{pixels_in(op, "width"), pixels_in(op, "height"), pixels_in(op, "longest_side")};
    Picture out = resized(picture, spec);
    // The size comes from the resulting picture, not from the request, which may have named only
    // one side.
    done = "redimensionada para " + std::to_string(out.width()) + " × " +
           std::to_string(out.height()) + " px";
    return out;
  }
  if (kind == "crop") {
    const std::string unit = opt_text(op, "unit");
    // A missing unit means pixels.
    if (!unit.empty() && unit != "px" && unit != "fraction")
      throw ToolError("'unit' do recorte deve ser px ou fraction");
    // Read with number_in rather than pixels_in, because a fraction such as 0.25 would be cut to 0
    // by the conversion to whole pixels.
    CropBox box{number_in(op, "x"), number_in(op, "y"), number_in(op, "width"),
                number_in(op, "height"), unit == "fraction"};
    Picture out = cropped(picture, box);
    done = "recortada para " + std::to_string(out.width()) + " × " + std::to_string(out.height()) +
           " px";
    return out;
  }
  if (kind == "caption") {
    const std::string text = opt_text(op, "text");
    // Refused only for photos under protection; elsewhere the same text is drawn as it stands.
    if (protected_place && has_placeholder(text)) {
      throw ToolError(
          "a legenda tem um marcador da proteção de dados (como <NOME_1>), que numa imagem não "
          "pode voltar a ser o dado real; escreva a legenda sem ele");
    }
    const std::string position = opt_text(op, "position");
    if (!position.empty() && position != "bottom" && position != "top")
      throw ToolError("'position' da legenda deve ser bottom ou top");
    // A missing position puts the caption band at the bottom.
    Picture out = captioned(picture, text, caption_font(),
                            position == "top" ? BandPlace::top : BandPlace::bottom);
    done = "legenda \"" + text + "\"";
    return out;
  }
  throw ToolError("operação desconhecida: '" + kind + "' (use resize, crop ou caption)");
}

// One photo edited into its copy, with what the review shows of it.
struct Copy {
  // `source` and `output` are confined paths, made relative only for display. `bytes` is given up
  // once a change request holds it; the other fields stay valid for the report afterwards.
  std::string source;
  std::string output;
  std::string bytes;
  std::string from_size;  // "4000 × 3000"
  std::string size;       // "800 × 600 px"
  json steps = json::array();
  std::string preview;  // a small JPEG of the copy
};

// Returns a reference into the call's arguments, so it must not outlive them. Only the list itself
// is checked here; apply checks each entry when its turn comes.
const json& operations_of(const json& a) {
  const auto ops = a.find("operations");
  if (ops == a.end() || !ops->is_array() || ops->empty())
    throw ToolError("informe operations: [{op: resize|crop|caption, …}]");
  if (ops->size() > kMaxOperations)
    throw ToolError("no máximo " + std::to_string(kMaxOperations) + " operações por cópia");
  return *ops;
}

// Builds the copy in memory and writes nothing; the callers stage it. The name, format and
// existence checks come before decoding, so a call that cannot succeed fails before the costly
// work.
Copy edited(ToolContext& ctx, const std::string& source, const std::string& output, const json& ops,
            int preview_side) {
  const std::string rel_source = ctx.scope.relative(source);
  const std::string rel_output = ctx.scope.relative(output);
  if (output == source)
    throw ToolError("a cópia editada precisa de outro nome: a foto original não é alterada");
  const auto format = picture_format_for(output);
  if (!format) throw ToolError("a cópia " + rel_output + " deve terminar em .jpg, .png ou .webp");
  auto original = ctx.env.files.read(source);
  if (!original) throw ToolError("foto não encontrada: " + rel_source);
  // Reading the destination serves only to learn whether it exists: a copy takes a free name and
  // replaces no file.
  if (ctx.env.files.read(output))
    throw ToolError("já existe " + rel_output + "; escolha outro nome para a cópia");
  const bool protected_place = ctx.env.files.under_protection(source);
  Copy copy{source, output, {}, {}, {}, json::array(), {}};
  try {
    Picture picture = decode_picture(*original);
    copy.from_size = std::to_string(picture.width()) + " × " + std::to_string(picture.height());
    // Each step works on the result of the one before. After a resize to 800 × 600, a crop in
    // pixels is measured on that picture and not on the 4000 × 3000 original, so changing the
    // order changes the outcome.
    for (const auto& op : ops) {
      std::string done;
      picture = apply(picture, op, protected_place, done);
      copy.steps.push_back(done);
    }
    copy.bytes = encode_picture(picture, *format);
    // The metadata is taken from the original's bytes and is carried over only when the copy is a
    // JPEG. This has to follow the encoding, since it works on the encoded file.
    if (*format == PictureFormat::jpeg) copy.bytes = with_exif_of(*original, copy.bytes);
    copy.size = std::to_string(picture.width()) + " × " + std::to_string(picture.height()) + " px";
    // A copy that already fits is not scaled: with a side of 480, one of 400 × 300 is encoded as
    // it is, while one of 800 × 600 is reduced first. The preview is a JPEG whatever the copy's
    // format.
    const bool small = std::max(picture.width(), picture.height()) <= preview_side;
    copy.preview =
        small ? encode_picture(picture, PictureFormat::jpeg)
              : encode_picture(resized(picture, {0, 0, preview_side}), PictureFormat::jpeg);
  } catch (const PictureError& e) {
    // A failure in decoding, in any step or in encoding becomes one message naming the source; at
    // this point nothing has been staged.
    throw ToolError("a foto " + rel_source + " não pôde ser editada: " + e.what() +
                    ". Nada foi proposto.");
  }
  return copy;
}

// What the review card receives for one copy. The preview is binary, so it travels as base64 to
// fit in a JSON string.
json shown(ToolContext& ctx, const Copy& c) {
  return {{"origem", ctx.scope.relative(c.source)},
          {"copia", ctx.scope.relative(c.output)},
          {"tamanho_original", c.from_size},
          {"tamanho", c.size},
          {"etapas", c.steps},
          {"previa_jpeg", encoding::to_base64(c.preview)}};
}

// The text for the model, with sizes and steps but no preview. It does not read `bytes`, so it
// works after they have been moved or cleared.
std::string told(ToolContext& ctx, const Copy& c) {
  std::string steps;
  for (const auto& s : c.steps) steps += (steps.empty() ? "" : "; ") + s.get<std::string>();
  return ctx.scope.relative(c.output) + ": cópia de " + ctx.scope.relative(c.source) + " (" +
         c.from_size + " px), agora com " + c.size + ": " + steps;
}

ToolOutcome edit_one(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const json& ops = operations_of(a);
  const std::string source = ctx.confine(a, "path");
  // Without an output, "fotos/a.heic" goes to "fotos/editadas/a.jpg". confine takes an object and
  // a key, so the computed path is wrapped in one to pass the same check as a path from the model.
  const std::string output =
      a.contains("output") ? ctx.confine(a, "output")
                           : ctx.confine(json{{"p", parent_of(source) + "/editadas/" +
                                                        default_copy_name(file_name(source))}},
                                         "p");
  Copy copy = edited(ctx, source, output, ops, kPreviewSide);
  ChangeRequest c;
  c.tool_name = call.name;
  c.file_path = output;
  // Moved to avoid a second copy of the picture; from here on only the other fields of `copy` may
  // be read.
  c.file_content = std::move(copy.bytes);
  c.detail = {{"params", {{"path", output}, {"operacoes", ops}, {"fotos", {shown(ctx, copy)}}}}};
  Decision d = ctx.stage(c);
  // Recorded only after acceptance, so a refused copy leaves no entry.
  if (d.accepted()) ctx.new_files.insert(output);
  ToolOutcome out = decided(call.name, ctx.scope.relative(output), d);
  if (d.accepted()) out.result += " " + told(ctx, copy) + ". A original não foi alterada.";
  out.event_detail["tamanho"] = copy.size;
  return out;
}

// Several photos with the same edits: one change the user reviews on one
// card and undoes in one step.
ToolOutcome edit_batch(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const json& ops = operations_of(a);
  // Relies on photo_edit having checked that paths is a non-empty array: indexing a const object
  // by a missing key is undefined, and the first copy is used further down without a test.
  const json& paths = a["paths"];
  if (paths.size() > kMaxBatch)
    throw ToolError("no máximo " + std::to_string(kMaxBatch) + " fotos por chamada");
  const std::string dir = a.contains("output_dir") ? ctx.confine(a, "output_dir") : std::string();
  std::vector<Copy> copies;
  std::set<std::string> outputs;
  std::size_t total = 0;
  for (const auto& p : paths) {
    if (!p.is_string()) throw ToolError("paths deve ser uma lista de caminhos de fotos");
    const std::string source = ctx.confine(json{{"p", p}}, "p");
    const std::string name = default_copy_name(file_name(source));
    const std::string output = ctx.confine(
        json{{"p", (dir.empty() ? parent_of(source) + "/editadas" : dir) + "/" + name}}, "p");
    // edited can only notice files that already exist, not copies prepared in this same call. A
    // photo listed twice, or "a.heic" and "a.tiff" from one folder, which both become "a.jpg", is
    // caught here.
    if (!outputs.insert(output).second)
      throw ToolError("duas cópias ficariam com o nome " + ctx.scope.relative(output));
    copies.push_back(edited(ctx, source, output, ops, kBatchPreviewSide));
    total += copies.back().bytes.size();
    // Tested after each copy, so an oversized batch stops at the first one past the limit instead
    // of encoding the rest.
    if (total > kMaxBatchBytes)
      throw ToolError("as cópias passam de 100 MB juntas; reduza-as mais ou divida o lote");
  }
  ChangeRequest c;
  c.tool_name = call.name;
  json lote = json::array();
  json fotos = json::array();
  json names = json::array();
  std::string report;
  for (auto& copy : copies) {
    // The entries follow the order in which the bytes are joined below, so the sizes mark the
    // boundaries: with sizes 300 and 500 the second copy occupies bytes 300 to 799. Hash and size
    // must be taken before the bytes are cleared.
    lote.push_back({{"para", copy.output},
                    {"sha256", encoding::sha256_hex(copy.bytes)},
                    {"tamanho_bytes", copy.bytes.size()}});
    fotos.push_back(shown(ctx, copy));
    names.push_back(ctx.scope.relative(copy.output));
    report += "\n- " + told(ctx, copy);
    c.file_content += copy.bytes;
    copy.bytes.clear();
  }
  const std::string where = parent_of(copies.front().output);
  c.detail = {{"operacao", "gravar_lote"},
              {"lote", lote},
              {"scope_path", where},
              {"params", {{"quantidade", copies.size()}, {"operacoes", ops}, {"fotos", fotos}}}};
  // Nothing existed before, so the change goes from an empty list to the names of the copies.
  c.before = json::array();
  c.after = names;
  Decision d = ctx.stage(c);
  const std::string target =
      std::to_string(copies.size()) + " cópias em " + ctx.scope.relative(where);
  // One decision covers the whole batch: either all the copies are recorded as new files or none
  // is.
  if (!d.accepted()) return decided(call.name, target, d);
  for (const auto& copy : copies) ctx.new_files.insert(copy.output);
  ToolOutcome out = decided(call.name, target, d);
  out.result += report + "\nAs originais não foram alteradas.";
  out.event_detail["quantidade"] = copies.size();
  return out;
}

ToolOutcome photo_edit(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  // An empty or non-array paths falls through to the single-photo form. Once a real list is given,
  // path and output are refused, so a call cannot mean both.
  if (a.contains("paths") && a["paths"].is_array() && !a["paths"].empty()) {
    if (a.contains("path") || a.contains("output"))
      throw ToolError("use path (e output) para uma foto, ou paths (e output_dir) para várias");
    return edit_batch(ctx, call);
  }
  if (!a.contains("path")) throw ToolError("informe path (uma foto) ou paths (várias fotos)");
  return edit_one(ctx, call);
}

// Only operations is required, because the photo may come through path or paths; photo_edit
// enforces that choice. The two arrays are added afterwards since they need an `items` entry.
json edit_schema() {
  json s = schema({{"path", str("Foto (JPEG, PNG, WebP, TIFF, HEIC)")},
                   {"output", str("Cópia .jpg/.png/.webp (padrão: editadas/ ao lado)")},
                   {"output_dir", str("Pasta das cópias de paths")}},
                  {"operations"});
  s["properties"]["paths"] = {{"type", "array"},
                              {"items", {{"type", "string"}}},
                              {"description", "Ou várias fotos: um só cartão"}};
  s["properties"]["operations"] = {
      {"type", "array"},
      {"items", {{"type", "object"}}},
      {"description",
       "Em ordem: {op:'resize', width, height ou longest_side}; {op:'crop', x, y, width, "
       "height, unit:'px'|'fraction'}; {op:'caption', text, position:'bottom'|'top'}"}};
  return s;
}

}  // namespace

// A single tool serves one photo or many, and the arguments decide which.
std::vector<Tool> photo_edit_tools() {
  return {
      {.spec = {"photo_edit",
                "Redimensiona (mantém a proporção), recorta ou legenda uma CÓPIA de fotos; a "
                "original fica intacta e a orientação EXIF é respeitada.",
                edit_schema()},
       .label = "editando foto",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = photo_edit},
  };
}

}  // namespace zavo::engine::detail
