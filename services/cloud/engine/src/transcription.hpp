// Speech to text through an OpenAI-compatible provider: the audio goes up as
// multipart/form-data to {endpoint}/audio/transcriptions and the text comes
// back, with timed segments where the model gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_stream.hpp"
#include "zavo/engine/provider.hpp"

namespace zavo::engine::detail {

// The providers refuse uploads of 25 MB and more.
inline constexpr std::uint64_t kMaxTranscriptionBytes = std::uint64_t{25} << 20;

struct TranscriptSegment {
  double start = 0;  // seconds
  double end = 0;
  std::string text;
};

struct Transcript {
  std::string text;
  std::string language;
  std::optional<double> duration;  // seconds
  std::vector<TranscriptSegment> segments;
};

struct AudioUpload {
  std::string filename;
  std::string bytes;
  std::string language;  // ISO-639-1, "pt"
  std::string prompt;    // names and terms that help the model spell them
};

// The media type of an audio file the providers take, by its name; empty for
// any other file.
std::string audio_media_type(const std::string& filename);
// The transcription endpoint beside a profile's chat endpoint
// (".../v1/chat/completions" -> ".../v1/audio/transcriptions"); a URL that
// already names it is kept.
std::string transcription_url(const std::string& base_url);
// Whisper models answer verbose_json with timed segments; the newer
// transcription models answer json only.
bool gives_segments(const std::string& model);

HttpCall transcription_call(const ModelProfile& profile, const AudioUpload& audio);
// The provider's answer, json or verbose_json; ProviderError when it is not.
Transcript read_transcript(const std::string& body);
// Sends the audio and reads the answer; throws ProviderError.
Transcript transcribe(const ModelProfile& profile, const AudioUpload& audio,
                      const CancelCheck& cancel, const CallLimits& limits);
// The sentence for the user when a transcription fails: the upload's own
// causes (too large, no transcription at that address) before the generic ones.
std::string transcription_failure(const ProviderError& e, const ModelProfile& profile);

}  // namespace zavo::engine::detail
