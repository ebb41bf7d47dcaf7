// Test fixture: an OpenAI-compatible transcription endpoint on loopback
// (POST /v1/audio/transcriptions, multipart/form-data). It reads the form
// back part by part and refuses what the provider refuses, in the
// provider's error shape; a test scripts the transcript or a failure.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zavo/engine/provider.hpp"
#include "zavo/server.hpp"

namespace zavo::engine::testing {

struct FormPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string value;
};

// The parts of a multipart/form-data body under the boundary its
// Content-Type names; nullopt when the body does not follow the format.
std::optional<std::vector<FormPart>> parse_form(const std::string& content_type,
                                                const std::string& body);

// A WAV file (PCM, 16 bits, mono) holding a tone.
std::string wav_tone(double seconds, double hz = 440, int rate = 16000);

struct TimedText {
  double start;
  double end;
  std::string text;
};

class TranscriptionServer {
 public:
  explicit TranscriptionServer(std::string key = "sk-transcricao-teste");
  ~TranscriptionServer();

  // The profile's chat endpoint; transcriptions are asked beside it.
  std::string chat_url() const;
  ModelProfile profile(const std::string& model = "whisper-1") const;
  // What the next answers say: the segments (joined into `text`).
  void say(std::vector<TimedText> segments);
  // The next request is answered with this status and body instead.
  void fail_next(int status, std::string body);

  // Forms that arrived, as parsed, and how many requests came at all.
  std::vector<std::vector<FormPart>> uploads() const;
  std::size_t received() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::unique_ptr<http::Server> server_;
};

// The value of field `name` of a form, or nullopt.
std::optional<std::string> field(const std::vector<FormPart>& form, const std::string& name);

}  // namespace zavo::engine::testing
