// The rules follow OpenAI's API reference for "Create transcription" as the
// official openai-python SDK encodes it:
//   src/openai/types/audio/transcription_create_params.py (file and model
//     required; response_format json|text|srt|verbose_json|vtt, json only for
//     gpt-4o-transcribe and gpt-4o-mini-transcribe; timestamp_granularities
//     need verbose_json),
//   src/openai/types/audio/transcription_verbose.py and
//   transcription_segment.py (the verbose_json answer: text, language,
//     duration, segments with id, seek, start, end, text, tokens, …),
//   tests/api_resources/audio/test_transcriptions.py (a raw file and
//     "whisper-1" make a valid request),
//   src/openai/_exceptions.py (errors as {"error": {message, type, param,
//     code}}; 400 bad request, 401 authentication, 404 not found).
// Uploads of 25 MB or more are refused (the speech-to-text guide's limit).
#include "transcription_server.hpp"

#include <cmath>
#include <set>

#include "zavo/json_http.hpp"
#include "zavo/router.hpp"

namespace zavo::engine::testing {

namespace {

// 25 shifted left by 20 is 26214400 bytes, the figure quoted in the 413 message. It is compared
// with the whole request body, so the form's own headers and boundaries count along with the
// audio.
constexpr std::size_t kLimit = std::size_t{25} << 20;

std::string lowered(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 have where char is signed.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A parameter of a header value: boundary=…, name="…".
std::optional<std::string> parameter(const std::string& header, const std::string& key) {
  // The search runs on a lowered copy, but the value is cut from the original header, so a
  // boundary or a file name keeps its case. Both strings have the same length, so offsets found in
  // one hold in the other. The key itself must be given in lower case.
  const std::string low = lowered(header);
  std::size_t at = 0;
  while ((at = low.find(key + "=", at)) != std::string::npos) {
    // A hit counts only at the start or after a semicolon or space. Looking for name in form-data;
    // filename="a.wav"; name="file" first hits the tail of filename, where the character before it
    // is an e, and moves on to the real one.
    if (at == 0 || low[at - 1] == ';' || low[at - 1] == ' ') break;
    at += key.size();
  }
  if (at == std::string::npos) return std::nullopt;
  std::size_t start = at + key.size() + 1;
  // A quoted value may contain semicolons, so it ends at the next quote. With no closing quote the
  // header counts as malformed and there is no value.
  if (start < header.size() && header[start] == '"') {
    const auto end = header.find('"', start + 1);
    if (end == std::string::npos) return std::nullopt;
    return header.substr(start + 1, end - start - 1);
  }
  const auto end = header.find(';', start);
  return header.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

json api_error(const std::string& message, const char* type, const json& param, const json& code) {
  return {{"error", {{"message", message}, {"type", type}, {"param", param}, {"code", code}}}};
}

// The defaults become JSON null, so param and code are present in the error object even when a
// caller has nothing to put there.
http::Response refuse(int status, const std::string& message, const json& param = nullptr,
                      const json& code = nullptr) {
  return http::json_response(api_error(message, "invalid_request_error", param, code), status);
}

// Writes the low byte first, as WAV requires whatever the host's byte order. For 16000, which is
// 0x3E80, four bytes come out as 80 3E 00 00.
void put_le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

// Walks the body once, with at standing at the first header of the current part. The format is
// held strictly: nothing before the first delimiter, CRLF line ends, a Content-Disposition in each
// part, and nothing after the closing delimiter. Any departure gives nullopt for the whole form,
// never a partial list.
std::optional<std::vector<FormPart>> parse_form(const std::string& content_type,
                                                const std::string& body) {
  if (lowered(content_type).rfind("multipart/form-data", 0) != 0) return std::nullopt;
  const auto boundary = parameter(content_type, "boundary");
  if (!boundary || boundary->empty()) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  if (body.rfind(delimiter + "\r\n", 0) != 0) return std::nullopt;
  std::vector<FormPart> parts;
  std::size_t at = delimiter.size() + 2;
  for (;;) {
    const auto head_end = body.find("\r\n\r\n", at);
    if (head_end == std::string::npos) return std::nullopt;
    FormPart part;
    bool disposed = false;
    for (std::size_t line = at; line < head_end;) {
      auto eol = body.find("\r\n", line);
      // The last header line ends where the blank line begins, so its eol equals head_end. The
      // step past it then puts line beyond head_end and ends the loop.
      if (eol == std::string::npos || eol > head_end) eol = head_end;
      const std::string h = body.substr(line, eol - line);
      const std::string low = lowered(h);
      // The lowered copy is used only to recognise the header; the parameters are read from the
      // original line so that names keep their case.
      if (low.rfind("content-disposition:", 0) == 0) {
        if (low.find("form-data") == std::string::npos) return std::nullopt;
        auto name = parameter(h, "name");
        if (!name) return std::nullopt;
        part.name = *name;
        // A plain field has no filename and gets an empty one, so a part sent with an empty
        // filename looks the same.
        part.filename = parameter(h, "filename").value_or("");
        disposed = true;
      } else if (low.rfind("content-type:", 0) == 0) {
        part.content_type = h.substr(h.find(':') + 1);
        while (!part.content_type.empty() && part.content_type.front() == ' ') {
          part.content_type.erase(0, 1);
        }
      }
      line = eol + 2;
    }
    if (!disposed) return std::nullopt;
    // The CRLF before a delimiter belongs to the delimiter and not to the value. A file that ends
    // in its own line break therefore keeps it, and bytes inside the file are left alone unless
    // they spell out the full delimiter.
    const auto next = body.find("\r\n" + delimiter, head_end + 4);
    if (next == std::string::npos) return std::nullopt;
    part.value = body.substr(head_end + 4, next - head_end - 4);
    parts.push_back(std::move(part));
    at = next + 2 + delimiter.size();
    // After a delimiter, two dashes and CRLF close the form and must be the last bytes of the
    // body. Otherwise a CRLF must follow, and another part begins after it.
    if (body.compare(at, 4, "--\r\n") == 0 && at + 4 == body.size()) return parts;
    if (body.compare(at, 2, "\r\n") != 0) return std::nullopt;
    at += 2;
  }
}

// The first part with the name wins when a name is repeated.
std::optional<std::string> field(const std::vector<FormPart>& form, const std::string& name) {
  for (const auto& p : form) {
    if (p.name == name) return p.value;
  }
  return std::nullopt;
}

// The count of samples is cut down to a whole number. One second at 16000 Hz gives 16000 samples,
// 32000 bytes of data and a file of 32044 bytes with its 44-byte header.
std::string wav_tone(double seconds, double hz, int rate) {
  const auto samples = static_cast<std::uint32_t>(seconds * rate);
  std::string data;
  data.reserve(samples * 2);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double v = 0.3 * std::sin(2 * M_PI * hz * i / rate);
    // The peak is 0.3 of full scale, about 9830, so it fits in 16 bits. Going through int16_t and
    // then uint16_t keeps the two's complement bits of negative samples: -1 is written as FF FF.
    put_le(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(v * 32767)), 2);
  }
  std::string out = "RIFF";
  // This size covers what follows the field itself: 4 bytes for WAVE, 24 for the fmt chunk, 8 for
  // the data chunk's header, then the samples.
  put_le(out, 36 + static_cast<std::uint32_t>(data.size()), 4);
  out += "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // PCM
  put_le(out, 1, 2);  // mono
  put_le(out, static_cast<std::uint32_t>(rate), 4);
  // Bytes per second: each sample is one channel of two bytes. The block size and bit depth
  // written next must agree with it.
  put_le(out, static_cast<std::uint32_t>(rate) * 2, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  out += "data";
  put_le(out, static_cast<std::uint32_t>(data.size()), 4);
  return out + data;
}

// Shared by the request handler and the test's own thread, so its changing members are touched
// under the mutex. The key is the exception: it is set before the server starts and not changed
// afterwards.
struct TranscriptionServer::State {
  mutable std::mutex mutex;
  std::string key;
  std::vector<TimedText> segments{{0, 2.5, "Bom dia a todos."}};
  std::deque<std::pair<int, std::string>> failures;
  std::vector<std::vector<FormPart>> uploads;
  std::size_t received = 0;

  // The order of the checks decides what a test can observe. Each request counts as received, even
  // one with a wrong key. Only a form that passed the key, size and format checks is kept in
  // uploads. The lock is held to the end, so requests are answered one at a time.
  http::Response answer(const http::Request& r) {
    std::lock_guard lock(mutex);
    ++received;
    if (r.header("authorization") != "Bearer " + key) {
      return http::json_response(
          api_error("Incorrect API key provided. You can find your API key in your account.",
                    "invalid_request_error", nullptr, "invalid_api_key"),
          401);
    }
    if (r.body.size() >= kLimit) {
      return refuse(413, "Maximum content size limit (26214400) exceeded.");
    }
    auto form = parse_form(r.header("content-type"), r.body);
    if (!form) return refuse(400, "Could not parse multipart form");
    // Kept before the scripted failures and the field checks, so a test can inspect a form that
    // was then refused, and see each attempt when a client retries.
    uploads.push_back(*form);
    if (!failures.empty()) {
      // Copies the entry, so status and body stay valid after it is popped. A request refused
      // earlier, for its key, size or format, does not use up a scripted failure.
      auto [status, body] = failures.front();
      failures.pop_front();
      http::Response out;
      out.status = status;
      out.headers["Content-Type"] = "application/json";
      out.body = std::move(body);
      return out;
    }
    const auto model = field(*form, "model");
    if (!model || model->empty()) return refuse(400, "you must provide a model parameter");
    const FormPart* file = nullptr;
    for (const auto& p : *form) {
      if (p.name == "file") file = &p;
    }
    if (file == nullptr) {
      return refuse(400, "1 validation error for Request\nbody -> file\n  field required", "file");
    }
    static const std::set<std::string> kFormats{"flac", "m4a", "mp3", "mp4", "mpeg",
                                                "mpga", "oga", "ogg", "wav", "webm"};
    const auto dot = file->filename.rfind('.');
    // The format is judged by the extension alone, in any case: AUDIO.WAV passes as wav, and a
    // name without a dot is refused. The audio itself is not looked at.
    if (dot == std::string::npos || kFormats.count(lowered(file->filename.substr(dot + 1))) == 0) {
      return refuse(400,
                    "Invalid file format. Supported formats: ['flac', 'm4a', 'mp3', 'mp4', "
                    "'mpeg', 'mpga', 'oga', 'ogg', 'wav', 'webm']",
                    "file");
    }
    static const std::set<std::string> kModels{"whisper-1", "gpt-4o-transcribe",
                                               "gpt-4o-mini-transcribe"};
    if (kModels.count(*model) == 0) {
      return http::json_response(
          api_error("The model `" + *model + "` does not exist or you do not have access to it.",
                    "invalid_request_error", nullptr, "model_not_found"),
          404);
    }
    const std::string format = field(*form, "response_format").value_or("json");
    if (format != "json" && format != "text" && format != "verbose_json" && format != "srt" &&
        format != "vtt") {
      return refuse(400, "Invalid response_format", "response_format");
    }
    if (format != "json" && format != "text" && *model != "whisper-1") {
      return refuse(400,
                    "response_format '" + format + "' is not compatible with model '" + *model +
                        "'. Use 'json' or 'text' instead.",
                    "response_format", "unsupported_value");
    }
    // Form arrays carry brackets in the field's name, while the error names the parameter without
    // them.
    if (field(*form, "timestamp_granularities[]") && format != "verbose_json") {
      return refuse(400, "timestamp_granularities requires response_format verbose_json",
                    "timestamp_granularities");
    }
    std::string text;
    for (const auto& s : segments) text += (text.empty() ? "" : " ") + s.text;
    if (format != "verbose_json") {
      return http::json_response(
          {{"text", text},
           {"usage", {{"type", "tokens"}, {"input_tokens", 14}, {"output_tokens", 45}}}});
    }
    json segs = json::array();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      // Each segment's text starts with a space, while the joined text above has spaces only
      // between segments. A reader that shows segments on their own has to deal with that leading
      // space.
      segs.push_back({{"id", i},
                      {"seek", 0},
                      {"start", segments[i].start},
                      {"end", segments[i].end},
                      {"text", " " + segments[i].text},
                      {"tokens", json::array({50364, 1000})},
                      {"temperature", 0.0},
                      {"avg_logprob", -0.2},
                      {"compression_ratio", 1.3},
                      {"no_speech_prob", 0.01}});
    }
    // The duration is the end of the last segment, 2.5 for the default transcript, and 0 when
    // there are no segments, where back() would be undefined.
    return http::json_response(
        {{"task", "transcribe"},
         {"language", "portuguese"},
         {"duration", segments.empty() ? 0.0 : segments.back().end},
         {"text", text},
         {"segments", segs},
         {"usage",
          {{"type", "duration"}, {"duration", segments.empty() ? 0.0 : segments.back().end}}}});
  }
};

TranscriptionServer::TranscriptionServer(std::string key) : state_(std::make_shared<State>()) {
  state_->key = std::move(key);
  auto router = std::make_shared<http::Router>();
  // The handler captures this local copy of the pointer, so it holds the state itself and does not
  // depend on the TranscriptionServer object.
  auto state = state_;
  router->add("POST", "/v1/audio/transcriptions",
              [state](const http::Request& r) -> http::Reply { return state->answer(r); });
  http::ServerOptions options;
  // The server's own limit must stay above kLimit; otherwise a large upload would be turned away
  // before answer could give the provider's 413.
  options.max_body_bytes = std::size_t{40} << 20;  // sees, and refuses, uploads over the limit
  server_ = std::make_unique<http::Server>(
      options, [router](const http::Request& r) { return router->dispatch(r); });
  server_->start();
}

TranscriptionServer::~TranscriptionServer() { server_->stop(); }

// The port is asked of the running server, so the address is valid once the constructor has
// finished.
std::string TranscriptionServer::chat_url() const {
  return "http://127.0.0.1:" + std::to_string(server_->port()) + "/v1/chat/completions";
}

ModelProfile TranscriptionServer::profile(const std::string& model) const {
  ModelProfile p;
  p.id = "transcricao";
  p.label = "Transcrição (teste)";
  p.base_url = chat_url();
  p.model = model;
  p.api_key = state_->key;
  return p;
}

// Stays in force for all later answers until it is called again, unlike fail_next, whose entries
// serve one request each.
void TranscriptionServer::say(std::vector<TimedText> segments) {
  std::lock_guard lock(state_->mutex);
  state_->segments = std::move(segments);
}

// Calls add up in a queue: two calls make the next two well-formed uploads fail, in that order,
// and the one after them is answered normally.
void TranscriptionServer::fail_next(int status, std::string body) {
  std::lock_guard lock(state_->mutex);
  state_->failures.emplace_back(status, std::move(body));
}

std::vector<std::vector<FormPart>> TranscriptionServer::uploads() const {
  std::lock_guard lock(state_->mutex);
  return state_->uploads;
}

std::size_t TranscriptionServer::received() const {
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

}  // namespace zavo::engine::testing
