/*
 * Sends a recording to a transcription endpoint and turns the JSON answer into a Transcript.
 * transcribe ties the steps together: transcription_call builds the form and headers, http_call
 * sends them and read_transcript checks the answer. The model's name decides whether timed
 * segments are requested, and the reader accepts answers with or without them.
 * transcription_failure words a ProviderError for the user.
 */
#include "transcription.hpp"

#include <algorithm>
#include <cctype>
#include <map>

#include "multipart.hpp"

namespace zavo::engine::detail {

namespace {

std::string lowered(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first, because the subtraction would wrap around for a string shorter than
  // the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

double number_or(const json& j, const char* key, double fallback) {
  auto it = j.find(key);
  return it != j.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

std::string audio_media_type(const std::string& filename) {
  static const std::map<std::string, std::string> kTypes{
      {".mp3", "audio/mpeg"}, {".mpga", "audio/mpeg"}, {".mpeg", "audio/mpeg"},
      {".wav", "audio/wav"},  {".m4a", "audio/mp4"},   {".mp4", "audio/mp4"},
      {".ogg", "audio/ogg"},  {".oga", "audio/ogg"},   {".webm", "audio/webm"},
      {".flac", "audio/flac"}};
  const auto dot = filename.rfind('.');
  if (dot == std::string::npos) return {};
  // The last dot counts and case does not: "ata.final.MP3" gives ".mp3" and so "audio/mpeg".
  auto it = kTypes.find(lowered(filename.substr(dot)));
  return it == kTypes.end() ? std::string() : it->second;
}

std::string transcription_url(const std::string& base_url) {
  std::string url = trim_slash(base_url);
  if (ends_with(url, "/audio/transcriptions")) return url;
  return replace_path_tail(url, "/chat/completions", "/audio/transcriptions");
}

bool gives_segments(const std::string& model) {
  // Matches anywhere in the name and in any case, so "org/Whisper-large" counts too.
  return lowered(model).find("whisper") != std::string::npos;
}

HttpCall transcription_call(const ModelProfile& profile, const AudioUpload& audio) {
  std::vector<FormField> fields{
      {"file", audio.bytes, audio.filename, audio_media_type(audio.filename)},
      {"model", profile.model, "", ""},
      {"response_format", gives_segments(profile.model) ? "verbose_json" : "json", "", ""},
  };
  // Empty optional fields are left out of the form instead of being sent blank.
  if (!audio.language.empty()) fields.push_back({"language", audio.language, "", ""});
  if (!audio.prompt.empty()) fields.push_back({"prompt", audio.prompt, "", ""});
  // The same test chose verbose_json above; the two fields have to agree.
  if (gives_segments(profile.model)) {
    fields.push_back({"timestamp_granularities[]", "segment", "", ""});
  }
  MultipartBody form = multipart_form(fields);
  HttpCall call;
  call.url = transcription_url(profile.base_url);
  call.headers = {"Content-Type: " + form.content_type, "Accept: application/json"};
  if (!profile.api_key.empty()) call.headers.push_back("Authorization: Bearer " + profile.api_key);
  call.body = std::move(form.body);
  return call;
}

Transcript read_transcript(const std::string& body) {
  // With exceptions turned off, broken JSON gives a discarded value, which fails is_object and
  // takes the same error path as an answer without text.
  const json j = json::parse(body, nullptr, false);
  if (!j.is_object() || !j.contains("text") || !j["text"].is_string()) {
    throw ProviderError::from_cause(cause::kOther, 200,
                                    "a resposta da transcrição não trouxe o texto");
  }
  Transcript t;
  t.text = j["text"].get<std::string>();
  if (j.contains("language") && j["language"].is_string()) t.language = j["language"];
  if (j.contains("duration") && j["duration"].is_number()) t.duration = j["duration"].get<double>();
  if (auto segs = j.find("segments"); segs != j.end() && segs->is_array()) {
    for (const auto& s : *segs) {
      // One malformed segment is skipped and the rest are kept; a missing time becomes 0.
      if (!s.is_object() || !s.contains("text") || !s["text"].is_string()) continue;
      t.segments.push_back(
          {number_or(s, "start", 0), number_or(s, "end", 0), s["text"].get<std::string>()});
    }
  }
  return t;
}

Transcript transcribe(const ModelProfile& profile, const AudioUpload& audio,
                      const CancelCheck& cancel, const CallLimits& limits) {
  return read_transcript(http_call(transcription_call(profile, audio), {}, cancel, limits));
}

std::string transcription_failure(const ProviderError& e, const ModelProfile& profile) {
  // Starts with a space because it is appended to a finished sentence.
  const std::string said = e.detail().empty() ? "" : " Resposta do provedor: " + e.detail();
  if (e.http_status() == 413) {
    return "O provedor recusou o áudio por ser grande demais. Divida a gravação em partes "
           "menores (até 25 MB cada) e transcreva cada uma." +
           said;
  }
  // The address in the message is built by the same function as the call, so the user sees the one
  // that was tried.
  if (e.http_status() == 404 || e.http_status() == 405) {
    return "O provedor do perfil \"" + profile.label + "\" não transcreve áudio em " +
           transcription_url(profile.base_url) + " ou não conhece o modelo \"" + profile.model +
           "\". Escolha para o papel \"Transcrição\" um perfil com modelo de transcrição (ex.: "
           "whisper-1 ou gpt-4o-transcribe)." +
           said;
  }
  return e.what();
}

}  // namespace zavo::engine::detail
