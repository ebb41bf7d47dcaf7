// The meeting tools: a recording becomes text through the transcription
// model the account staffs, and the model writes the minutes from it with
// the document tools.
#include <cmath>
#include <cstdio>

#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "transcription.hpp"
#include "zavo/engine/event_markers.hpp"

namespace zavo::engine::detail {

namespace {

// These are both the button texts and the values compared in allowed_to_send, so the answer has to
// come back word for word.
const char* const kSendAudio = "Enviar para transcrição";
const char* const kKeepAudio = "Não enviar";

// Calls to a transcription endpoint may upload 25 MB: the idle limit of a
// chat stream is too short for a slow uplink.
CallLimits transcription_limits() {
  // Five minutes without progress or thirty in all. At the full half hour, 25 MB needs an uplink
  // of only about 15 KB a second.
  CallLimits limits;
  limits.idle = std::chrono::seconds{300};
  limits.total = std::chrono::seconds{1800};
  return limits;
}

// Gives the profile that will transcribe, or a ToolError that tells the user what to set up. The
// result refers into the settings of ctx and is not a copy.
const ModelProfile& transcribing_profile(const ToolContext& ctx) {
  const auto& p = ctx.env.settings.transcription;
  if (!p) {
    throw ToolError(
        "nenhum perfil de modelo transcreve áudio nesta conta. Em Configurações, adicione um "
        "perfil OpenAI-compatible com um modelo de transcrição (ex.: whisper-1 ou "
        "gpt-4o-transcribe) e escolha-o no papel \"Transcrição\" da equipe");
  }
  if (p->wire_format != "openai-compatible") {
    throw ToolError("o perfil \"" + p->label + "\" do papel \"Transcrição\" usa o formato " +
                    p->wire_format +
                    "; a transcrição de áudio precisa de um perfil OpenAI-compatible com um "
                    "modelo de transcrição (ex.: whisper-1)");
  }
  return *p;
}

// Size with one decimal and a decimal comma, as the Portuguese messages need: 31457280 bytes give
// "30,0 MB".
std::string megabytes(std::uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::string s = buf;
  for (auto& c : s) c = c == '.' ? ',' : c;
  return s + " MB";
}

// Shared by the check before the read and the one after it. The %02d is plain text for the ffmpeg
// command, as this string is never used as a format.
std::string too_large(const std::string& where, std::uint64_t size) {
  return "o áudio " + where + " tem " + megabytes(size) +
         " e o serviço de transcrição aceita menos de 25 MB por arquivo. Divida a gravação em "
         "partes menores (por exemplo, trechos de 10 minutos com ffmpeg -i gravacao.mp3 -f "
         "segment -segment_time 600 -c copy parte_%02d.mp3) e transcreva cada parte";
}

// The size the folder listing gives, so a file too large is refused before a
// byte of it is read or sent.
std::optional<std::uint64_t> listed_size(ToolContext& ctx, const std::string& path) {
  const std::string dir = parent_of(path);
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  for (const auto& e : ctx.env.files.list(dir)) {
    if (!e.is_dir && e.name == name) return e.size;
  }
  // No entry by that name, or only a folder: the caller reports the audio as not found.
  return std::nullopt;
}

// Audio cannot have its names and numbers replaced by markers: from a folder
// under data protection it leaves only with the user's word.
bool allowed_to_send(ToolContext& ctx, const std::string& path, const ModelProfile& profile) {
  // Outside protected folders no question is asked.
  if (!ctx.env.files.under_protection(path)) return true;
  Question q;
  q.tool_name = markers::kAudioProtection;
  q.question = "O áudio " + ctx.scope.relative(path) +
               " está numa pasta com proteção de dados, e um áudio não pode ter nomes e números "
               "trocados por marcadores. Enviar mesmo assim para a transcrição no perfil \"" +
               profile.label +
               "\"? A transcrição chega ao modelo da tarefa com nomes e números trocados por "
               "marcadores, como os textos desta pasta.";
  q.options = {kSendAudio, kKeepAudio};
  q.allow_free_text = false;
  // Only the exact consent sends the file; an empty answer or anything else counts as a refusal.
  return ctx.env.staging.ask(q) == kSendAudio;
}

// Time as mm:ss, or h:mm:ss from one hour on: 75 seconds give "01:15" and 3725.4 give "1:02:05".
// Negative times count as 0.
std::string clock(double seconds) {
  // Rounding comes before the choice of format, so 3599.6 becomes 3600 and reads "1:00:00" rather
  // than "60:00".
  const long total = std::lround(std::max(0.0, seconds));
  char buf[32];
  if (total >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", total / 60, total % 60);
  }
  return buf;
}

std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // For a text of blanks alone; without this, first would be npos and substr would throw.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The transcript for the model: one timed line per segment when the model
// gave them, else the text as it came.
std::string transcript_text(const Transcript& t) {
  if (t.segments.empty()) return trimmed(t.text);
  std::string out;
  for (const auto& s : t.segments) {
    out += "[" + clock(s.start) + "–" + clock(s.end) + "] " + trimmed(s.text) + "\n";
  }
  // Drops the last line break. There is at least one segment here, so out is not empty.
  out.pop_back();
  return out;
}

// Transcribes one recording. The checks run from cheap to costly: file type, profile, listed size,
// then the read, the user's consent and at last the upload, so a call that cannot succeed fails
// before anything leaves the machine.
ToolOutcome audio_transcribe(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  const std::string where = ctx.scope.relative(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  // An empty media type is how audio_media_type says it does not know the extension.
  if (audio_media_type(name).empty()) {
    throw ToolError(where +
                    " não é um áudio que a transcrição aceite (mp3, wav, m4a, ogg, webm ou flac)");
  }
  const ModelProfile& profile = transcribing_profile(ctx);
  const auto size = listed_size(ctx, path);
  if (!size) throw ToolError("áudio não encontrado: " + where);
  if (*size >= kMaxTranscriptionBytes) throw ToolError(too_large(where, *size));

  std::optional<std::string> bytes;
  try {
    // A runtime_error and an empty optional are different cases: the first is a read that failed
    // and advises splitting the recording, the second a file that is not there.
    bytes = ctx.env.files.read(path);
  } catch (const std::runtime_error& e) {
    // The final dots of the host's message are cut because the sentence goes on with a full stop
    // of its own.
    std::string why = e.what();
    while (!why.empty() && why.back() == '.') why.pop_back();
    throw ToolError("não foi possível ler o áudio " + where + ": " + why +
                    ". Divida a gravação em partes menores e transcreva cada uma");
  }
  if (!bytes) throw ToolError("áudio não encontrado: " + where);
  // Checked again on the real bytes, since the file may have changed after the listing or the
  // listing may have given another size.
  if (bytes->size() >= kMaxTranscriptionBytes) throw ToolError(too_large(where, bytes->size()));
  if (bytes->empty()) throw ToolError("o áudio " + where + " está vazio");

  // Whether the folder is protected is known once the file was read.
  ToolOutcome out;
  out.verb_human = verb("audio_transcribe", where);
  const bool under_protection = ctx.env.files.under_protection(path);
  // A refusal is an outcome and not an error: the model gets status "rejected" and is told not to
  // try again, and the event records that nothing was sent.
  if (!allowed_to_send(ctx, path, profile)) {
    out.status = "rejected";
    out.result = "O usuário não autorizou enviar o áudio " + where +
                 " para transcrição (a pasta está sob proteção de dados); nada foi enviado. Não "
                 "tente de novo: diga ao usuário que a ata precisa da transcrição ou de um texto "
                 "da reunião que ele forneça.";
    out.event_detail = {{"enviado", false}, {"protecao", true}};
    return out;
  }

  // The audio is moved, not copied, so from here on its size must be read from upload.bytes; bytes
  // no longer holds it.
  AudioUpload upload{name, std::move(*bytes), opt_text(a, "language"), opt_text(a, "prompt")};
  if (upload.language.empty()) upload.language = "pt";
  Transcript t;
  try {
    // The cancel test is handed in so that a long upload can notice a cancelled run while it is
    // under way.
    t = transcribe(
        profile, upload, [&ctx] { return ctx.env.control.cancelled(); }, transcription_limits());
  } catch (const ProviderError& e) {
    // A cancelled run can also end up here, so the checkpoint comes before the error is worded as
    // a failed transcription.
    ctx.env.control.checkpoint();
    throw ToolError("a transcrição falhou: " + transcription_failure(e, profile));
  }

  // The user let the recording go to the transcription model only: what
  // comes back is masked like the folder's own text before the task's model
  // reads it, and the minutes written from it get the values back.
  std::string text = transcript_text(t);
  // Must happen before text is put into any result: the branches below copy it as it stands at
  // that point.
  if (under_protection) text = ctx.env.files.protect_text(path, text);
  std::string heading = "Transcrição de " + where + " (modelo " + profile.model;
  if (!t.language.empty()) heading += ", idioma " + t.language;
  if (t.duration) heading += ", duração " + clock(*t.duration);
  if (!t.segments.empty()) heading += ", " + std::to_string(t.segments.size()) + " trechos";
  heading += "):\n";
  // Silence is a valid result, said in words so that the model does not take an empty transcript
  // for a failure.
  if (text.empty()) {
    out.result = heading + "(o modelo não ouviu fala neste áudio)";
  } else if (heading.size() + text.size() > ctx.page_bytes) {
    // Both sizes are unsigned: with a heading longer than the page a plain subtraction would wrap
    // to a huge number, so the room is 0 instead. A page of 1000 bytes and a heading of 80 leave
    // 920.
    const std::size_t room = ctx.page_bytes > heading.size() ? ctx.page_bytes - heading.size() : 0;
    // The number shown is measured on what head returned, not taken from room, so the model is
    // told what it really got.
    out.result = heading + head(text, room) + "\n[transcrição cortada: mostrados " +
                 std::to_string(head(text, room).size()) + " de " + std::to_string(text.size()) +
                 " bytes; divida o áudio em partes para ler o resto]";
  } else {
    out.result = heading + text;
  }
  // The event keeps counts, the profile and the protection flags, but none of the spoken words.
  out.event_detail = {{"enviado", true},
                      {"perfil", profile.label},
                      {"modelo", profile.model},
                      {"bytes", upload.bytes.size()},
                      {"trechos", t.segments.size()},
                      {"caracteres", t.text.size()},
                      {"protecao", under_protection},
                      {"mascarada", under_protection}};
  // Added only when the model gave a duration, so a missing key means unknown and not zero.
  if (t.duration) out.event_detail["duracao_s"] = *t.duration;
  return out;
}

}  // namespace

// The formats and the limit named in this description are enforced in audio_transcribe by
// audio_media_type and kMaxTranscriptionBytes; a change to either has to be carried into this text
// and the error messages.
std::vector<Tool> meeting_tools() {
  return {
      {.spec = {"audio_transcribe",
                "Transcreve um áudio da pasta de trabalho (mp3, wav, m4a, ogg, webm ou flac, menos "
                "de 25 MB) pelo modelo de transcrição da conta; devolve o texto com os tempos de "
                "cada trecho quando o modelo os dá.",
                schema({{"path", str("Arquivo de áudio")},
                        {"language", str("Idioma falado, ISO-639-1 (padrão pt)")},
                        {"prompt", str("Nomes e termos que aparecem na fala, para a grafia "
                                       "certa (opcional)")}},
                       {"path"})},
       .label = "transcrevendo áudio",
       .kind = ToolKind::reading,
       .read_only = true,
       .run = audio_transcribe},
  };
}

}  // namespace zavo::engine::detail
