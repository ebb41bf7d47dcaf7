// The meeting tools against a stand-in of OpenAI's transcription endpoint
// (transcription_server.cpp names the API reference it follows): the upload
// is a well-formed form the endpoint reads back, a file too large or a
// refusal under data protection sends nothing, and the provider's refusals
// reach the model as Portuguese sentences.
#include <gtest/gtest.h>

#include <filesystem>

#include "memory_host.hpp"
#include "multipart.hpp"
#include "tools/registry.hpp"
#include "transcription.hpp"
#include "transcription_server.hpp"
#include "zavo/engine/event_markers.hpp"

namespace zavo::engine::detail {
namespace {

using testing::field;
using testing::parse_form;
using testing::TranscriptionServer;

TEST(Multipart, TheFormIsReadBackPartByPartWhateverTheBytesHold) {
  std::string binary;
  // Every byte value is included, so NUL, quotes and line breaks inside the file must survive the
  // round trip.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\r\n--\r\n--boundary\r\n";  // what a naive reader would cut at
  const std::vector<FormField> fields{
      {"file", binary, "reunião \"final\".wav", "audio/wav"},
      {"model", "whisper-1", "", ""},
      {"language", "pt", "", ""},
      {"prompt", "Ana, Bruno\r\nCarla", "", ""},
      {"vazio", "", "", ""},
  };
  const MultipartBody form = multipart_form(fields);
  // The parser needs the content type as well as the body, because the boundary that separates the
  // parts is announced there.
  auto parts = parse_form(form.content_type, form.body);
  ASSERT_TRUE(parts.has_value()) << form.body.substr(0, 300);
  // Asserted before the loop, which indexes `parts` by the position of each field. An empty value
  // still has to produce a part of its own.
  ASSERT_EQ(parts->size(), fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(fields[i].name);
    EXPECT_EQ((*parts)[i].name, fields[i].name);
    EXPECT_EQ((*parts)[i].value, fields[i].value);
    EXPECT_EQ((*parts)[i].content_type, fields[i].content_type);
  }
  // a quote would end the header parameter early: it is replaced
  EXPECT_EQ((*parts)[0].filename, "reunião _final_.wav");
  // two forms of the same fields do not share a boundary
  EXPECT_NE(multipart_form(fields).content_type, form.content_type);
}

TEST(Transcription, TheEndpointSitsBesideTheChatEndpoint) {
  // The configured address may be the full chat path, with or without a trailing slash, or just
  // the API root. An address that already names the transcription path comes back unchanged, so
  // applying the function twice does no harm.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"https://api.example.test/v1/chat/completions",
       "https://api.example.test/v1/audio/transcriptions"},
      {"https://api.example.test/v1/chat/completions/",
       "https://api.example.test/v1/audio/transcriptions"},
      {"https://api.example.test/v1", "https://api.example.test/v1/audio/transcriptions"},
      {"https://api.example.test/v1/audio/transcriptions",
       "https://api.example.test/v1/audio/transcriptions"},
  };
  for (const auto& [base, want] : cases) EXPECT_EQ(transcription_url(base), want) << base;
  // The type comes from the extension, in either case. A name without a dot has no extension, so
  // "mp3" gives an empty type just like a text file.
  EXPECT_EQ(audio_media_type("a.MP3"), "audio/mpeg");
  EXPECT_EQ(audio_media_type("a.flac"), "audio/flac");
  EXPECT_EQ(audio_media_type("a.txt"), "");
  EXPECT_EQ(audio_media_type("mp3"), "");
}

TEST(Transcription, VerboseSegmentsAndPlainTextAreRead) {
  const Transcript verbose = read_transcript(R"({
    "task": "transcribe", "language": "portuguese", "duration": 62.4,
    "text": "Bom dia. Decidimos adiar.",
    "segments": [
      {"id": 0, "seek": 0, "start": 0.0, "end": 3.2, "text": " Bom dia.", "tokens": [1],
       "temperature": 0.0, "avg_logprob": -0.2, "compression_ratio": 1.1, "no_speech_prob": 0.0},
      {"id": 1, "seek": 0, "start": 3.2, "end": 62.4, "text": " Decidimos adiar.", "tokens": [2],
       "temperature": 0.0, "avg_logprob": -0.2, "compression_ratio": 1.1, "no_speech_prob": 0.0}
    ]})");
  EXPECT_EQ(verbose.language, "portuguese");
  ASSERT_TRUE(verbose.duration.has_value());
  EXPECT_DOUBLE_EQ(*verbose.duration, 62.4);
  ASSERT_EQ(verbose.segments.size(), 2u);
  EXPECT_DOUBLE_EQ(verbose.segments[1].start, 3.2);
  // The reader keeps the leading space that the provider puts before each segment's text.
  EXPECT_EQ(verbose.segments[1].text, " Decidimos adiar.");

  const Transcript plain = read_transcript(R"({"text": "Olá.", "usage": {"type": "tokens"}})");
  EXPECT_EQ(plain.text, "Olá.");
  EXPECT_TRUE(plain.segments.empty());
  // A missing duration stays unset instead of becoming 0, so callers can tell unknown from empty.
  EXPECT_FALSE(plain.duration.has_value());

  // `text` is the one field a reply can't do without, and it must be a string. An empty body, an
  // array, a missing or numeric `text` and an HTML page all surface as `ProviderError`, not as an
  // exception of the JSON library.
  for (const char* bad : {"", "[]", R"({"segments": []})", R"({"text": 3})", "<html>"}) {
    EXPECT_THROW(read_transcript(bad), ProviderError) << bad;
  }
}

class AudioTranscribe : public ::testing::Test {
 protected:
  // The chat profile is left blank on purpose: the recording goes to the separate transcription
  // profile set here.
  AudioTranscribe() : env(host.env(ModelProfile{})), scope(host.root(), {}) {
    env.settings.transcription = endpoint.profile();
    host.put("reuniao.wav", wav);
  }

  // Runs the tool through the registry by its name, as the agent would, but without a model or an
  // agent loop in between.
  ToolOutcome run(json args) {
    return task_registry({}).execute(ctx, ToolCall{"1", "audio_transcribe", std::move(args)});
  }

  // The declaration order matters, since members are initialised in this order. `env` and `scope`
  // are built from `host`, and `ctx` from both of them. `wav` comes last but is still ready before
  // the constructor body stores it in the host.
  TranscriptionServer endpoint;
  testing::MemoryHost host;
  RunEnv env;
  ScopeGuard scope;
  ToolContext ctx{env, scope, nullptr};
  const std::string wav = testing::wav_tone(1.5);
};

TEST_F(AudioTranscribe, TheRecordingGoesUpAsTheApiAsksAndComesBackTimed) {
  // Seconds are shown as whole minutes and seconds: 4.2 becomes 00:04 and 65 becomes 01:05, which
  // is also the duration in the heading.
  endpoint.say({{0, 4.2, "Bom dia, sou a Ana."},
                {4.2, 65, "Decidimos lançar em março; o Bruno prepara o orçamento até sexta."}});
  ToolOutcome out = run({{"path", "reuniao.wav"}, {"prompt", "Ana, Bruno"}});
  ASSERT_EQ(out.status, "done") << out.result;
  EXPECT_EQ(out.result,
            "Transcrição de reuniao.wav (modelo whisper-1, idioma portuguese, duração 01:05, 2 "
            "trechos):\n[00:00–00:04] Bom dia, sou a Ana.\n[00:04–01:05] Decidimos lançar em "
            "março; o Bruno prepara o orçamento até sexta.");
  EXPECT_EQ(out.verb_human, "Transcrevendo áudio reuniao.wav");
  EXPECT_EQ(out.event_detail["trechos"], 2);

  const auto uploads = endpoint.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& form = uploads[0];
  // Points into `uploads`, which is a local that outlives every use of the pointer.
  const testing::FormPart* file = nullptr;
  for (const auto& p : form) {
    if (p.name == "file") file = &p;
  }
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->value, wav);  // byte for byte
  EXPECT_EQ(file->filename, "reuniao.wav");
  EXPECT_EQ(file->content_type, "audio/wav");
  EXPECT_EQ(field(form, "model"), "whisper-1");
  // The call named no language, so this is the tool's default.
  EXPECT_EQ(field(form, "language"), "pt");
  EXPECT_EQ(field(form, "response_format"), "verbose_json");
  // Segment timestamps are asked for together with the verbose format, and the timed lines in the
  // result are built from them.
  EXPECT_EQ(field(form, "timestamp_granularities[]"), "segment");
  EXPECT_EQ(field(form, "prompt"), "Ana, Bruno");
}

TEST_F(AudioTranscribe, ALongTranscriptIsCutWhereTheModelsPageEndsAndSaysSo) {
  std::vector<testing::TimedText> long_meeting;
  // Each line takes about 35 bytes, as in "[00:00–00:10] Trecho 0 da fala.", so 200 of them come
  // to about 7,000 bytes, well over the page of 2,000 set below.
  for (int i = 0; i < 200; ++i) {
    long_meeting.push_back({i * 10.0, i * 10.0 + 10, "Trecho " + std::to_string(i) + " da fala."});
  }
  endpoint.say(long_meeting);
  ctx.page_bytes = 2000;
  ToolOutcome out = run({{"path", "reuniao.wav"}});
  ASSERT_EQ(out.status, "done") << out.result;
  // The extra 200 bytes leave room for the closing notice, which is added on top of the page.
  EXPECT_LE(out.result.size(), 2000u + 200u);
  EXPECT_NE(out.result.find("[00:00–00:10] Trecho 0 da fala."), std::string::npos);
  EXPECT_EQ(out.result.find("Trecho 199"), std::string::npos);
  EXPECT_NE(out.result.find("[transcrição cortada: mostrados "), std::string::npos) << out.result;
  EXPECT_NE(out.result.find("divida o áudio em partes"), std::string::npos);
}

TEST_F(AudioTranscribe, ATranscriptionModelWithoutSegmentsIsAskedForJson) {
  // The tool picks the response format from the model's name. This one gets plain JSON, so the
  // result has no times, language or duration, and the form must not ask for segment timestamps.
  env.settings.transcription = endpoint.profile("gpt-4o-transcribe");
  endpoint.say({{0, 3, "Reunião curta."}});
  ToolOutcome out = run({{"path", "reuniao.wav"}, {"language", "en"}});
  ASSERT_EQ(out.status, "done") << out.result;
  EXPECT_EQ(out.result, "Transcrição de reuniao.wav (modelo gpt-4o-transcribe):\nReunião curta.");
  const auto form = endpoint.uploads().at(0);
  EXPECT_EQ(field(form, "response_format"), "json");
  EXPECT_FALSE(field(form, "timestamp_granularities[]").has_value());
  // A language given in the call replaces the default "pt".
  EXPECT_EQ(field(form, "language"), "en");
}

TEST_F(AudioTranscribe, WhatCannotBeSentIsRefusedBeforeAnythingLeaves) {
  // a recording of 25 MB: the endpoint would refuse it, so it is never read
  host.put("longa.mp3", "");
  // Sets the length without writing any audio: 25 << 20 is 26,214,400 bytes. The file sits exactly
  // on the limit, and since the service takes less than 25 MB, it must be refused.
  std::filesystem::resize_file(host.root() + "/longa.mp3", std::uintmax_t{25} << 20);
  host.put("notas.txt", "não é áudio");
  int reads = 0;
  // Counts the reads that go through the host. It must still be 0 at the end, so size, type and
  // existence have to be checked without opening the file.
  host.on_read = [&](const std::string&) { ++reads; };
  struct Case {
    std::string path;
    std::string says;
  };
  const std::vector<Case> cases{
      {"longa.mp3",
       "o áudio longa.mp3 tem 25,0 MB e o serviço de transcrição aceita menos de 25 MB"},
      {"notas.txt", "notas.txt não é um áudio que a transcrição aceite"},
      {"sumiu.wav", "áudio não encontrado: sumiu.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ToolOutcome out = run({{"path", c.path}});
    EXPECT_EQ(out.status, "error");
    EXPECT_NE(out.result.find(c.says), std::string::npos) << out.result;
  }
  // The refusal also has to tell the model what to do next, not only why it failed.
  EXPECT_NE(run({{"path", "longa.mp3"}}).result.find("Divida a gravação em partes menores"),
            std::string::npos);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(endpoint.received(), 0u);
}

TEST_F(AudioTranscribe, UnderProtectionTheUserIsAskedAndARefusalSendsNothing) {
  host.protected_root = true;
  std::string reply = "Não enviar";
  // The lambda captures `reply` by reference, so assigning a new value further down changes the
  // user's answer for the later run.
  host.answer = [&](const Question&) { return reply; };
  ToolOutcome refused = run({{"path", "reuniao.wav"}});
  EXPECT_EQ(refused.status, "rejected");
  EXPECT_NE(refused.result.find("nada foi enviado"), std::string::npos) << refused.result;
  EXPECT_EQ(endpoint.received(), 0u);
  ASSERT_EQ(host.questions().size(), 1u);
  // The user gets two fixed choices and no free text, so there is no ambiguous reply to interpret
  // before a recording leaves. The question also has to say which file is concerned and why.
  const Question q = host.questions()[0];
  EXPECT_EQ(q.tool_name, markers::kAudioProtection);
  EXPECT_EQ(q.options, (std::vector<std::string>{"Enviar para transcrição", "Não enviar"}));
  EXPECT_FALSE(q.allow_free_text);
  EXPECT_NE(q.question.find("reuniao.wav está numa pasta com proteção de dados"),
            std::string::npos);
  EXPECT_NE(q.question.find("com nomes e números trocados por marcadores"), std::string::npos)
      << q.question;

  // what comes back is masked like the folder's text before the model reads it
  endpoint.say({{0, 3, "Sou a Ana Souza, CPF 529.982.247-25."}});
  // Stands in for the folder's masking. The loop ends because a marker never contains the text it
  // replaces.
  host.mask = [](std::string text) {
    for (const auto& [plain, marker] : std::vector<std::pair<std::string, std::string>>{
             {"Ana Souza", "<NOME_1>"}, {"529.982.247-25", "<CPF_1>"}}) {
      for (auto at = text.find(plain); at != std::string::npos; at = text.find(plain)) {
        text.replace(at, plain.size(), marker);
      }
    }
    return text;
  };
  reply = "Enviar para transcrição";
  ToolOutcome sent = run({{"path", "reuniao.wav"}});
  EXPECT_EQ(sent.status, "done") << sent.result;
  // The count is 1 after two runs: the refused one sent nothing, and the accepted one sent a
  // single request.
  EXPECT_EQ(endpoint.received(), 1u);
  EXPECT_EQ(sent.event_detail["protecao"], true);
  EXPECT_NE(sent.result.find("[00:00–00:03] Sou a <NOME_1>, CPF <CPF_1>."), std::string::npos)
      << sent.result;
  EXPECT_EQ(sent.result.find("Ana Souza"), std::string::npos);

  // outside protection nothing is asked, and nothing masked
  host.protected_root = false;
  host.on_read = [](const std::string&) {};
  ToolOutcome open = run({{"path", "reuniao.wav"}});
  EXPECT_EQ(open.status, "done");
  EXPECT_NE(open.result.find("Sou a Ana Souza"), std::string::npos) << open.result;
  // Still two questions, one for the refused run and one for the accepted run. The third run,
  // outside protection, added none.
  EXPECT_EQ(host.questions().size(), 2u);
}

// The service learns that a folder is protected from the read of the file
// itself: the question must come after the read, before anything is sent.
TEST_F(AudioTranscribe, ProtectionLearntOnlyFromTheReadStillAsksFirst) {
  // The folder is unprotected when the tool starts and becomes protected during the read. A tool
  // that checked only beforehand would upload the recording without asking.
  host.on_read = [&](const std::string&) { host.protected_root = true; };
  host.answer = [](const Question&) { return std::string("Não enviar"); };
  EXPECT_EQ(run({{"path", "reuniao.wav"}}).status, "rejected");
  EXPECT_EQ(host.questions().size(), 1u);
  EXPECT_EQ(endpoint.received(), 0u);
}

TEST_F(AudioTranscribe, TheProvidersRefusalsReadAsPortugueseSentences) {
  struct Case {
    const char* name;
    // Runs after the profile has been reset, and changes just the one thing the case is about.
    std::function<void()> arrange;
    std::vector<std::string> says;
  };
  const std::string key = endpoint.profile().api_key;
  const std::vector<Case> cases{
      {"wrong key",
       [&] { env.settings.transcription->api_key = "sk-errada-123456789"; },
       {"O provedor recusou a chave de API", "Incorrect API key"}},
      {"no model",
       [&] { env.settings.transcription->model = ""; },
       {"O provedor recusou o pedido", "you must provide a model parameter"}},
      {"a model the provider does not have",
       [&] { env.settings.transcription->model = "deepseek-chat"; },
       {"não transcreve áudio em", "/v1/audio/transcriptions", "deepseek-chat"}},
      {"server failure",
       [&] {
         // The provider's own message must appear in the result next to the Portuguese sentence,
         // so the user sees both the kind of failure and its detail.
         endpoint.fail_next(503, R"({"error": {"message": "The server is overloaded",
                                      "type": "server_error", "param": null, "code": null}})");
       },
       {"O provedor do modelo teve uma falha interna", "The server is overloaded"}},
      {"a provider with a lower size limit",
       [&] {
         endpoint.fail_next(413, R"({"error": {"message": "Maximum content size limit exceeded.",
                                      "type": "invalid_request_error", "param": null,
                                      "code": null}})");
       },
       {"O provedor recusou o áudio por ser grande demais", "Divida a gravação"}},
      {"no transcription profile",
       [&] { env.settings.transcription.reset(); },
       {"nenhum perfil de modelo transcreve áudio", "papel \"Transcrição\""}},
      {"a profile of another format",
       [&] { env.settings.transcription->wire_format = "anthropic"; },
       {"precisa de um perfil OpenAI-compatible"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh working profile. Otherwise a wrong key or a removed profile
    // would carry over into the next case and hide its error.
    env.settings.transcription = endpoint.profile();
    c.arrange();
    ToolOutcome out = run({{"path", "reuniao.wav"}});
    EXPECT_EQ(out.status, "error");
    for (const auto& s : c.says) EXPECT_NE(out.result.find(s), std::string::npos) << out.result;
    // Checked in every case: neither the wrong key nor the working one may show up in what the
    // model reads.
    EXPECT_EQ(out.result.find("sk-errada-123456789"), std::string::npos);
    EXPECT_EQ(out.result.find(key), std::string::npos);
  }
}

TEST(TranscriptionEndpoint, RefusesAFormWithoutItsFileLikeTheApi) {
  TranscriptionServer endpoint;
  const ModelProfile p = endpoint.profile();
  const MultipartBody form = multipart_form({{"model", "whisper-1", "", ""}});
  HttpCall call;
  call.url = transcription_url(p.base_url);
  call.headers = {"Content-Type: " + form.content_type, "Authorization: Bearer " + p.api_key};
  call.body = form.body;
  try {
    http_call(call, {}, {}, CallLimits{});
    // Reached only if the call returns normally. `FAIL` then records a fatal failure and leaves
    // the test.
    FAIL() << "a form without its file was accepted";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.http_status(), 400);
    EXPECT_EQ(e.cause(), cause::kInvalidRequest);
    // The error keeps two texts apart: `what()` holds the Portuguese sentence and `detail()` the
    // provider's own words.
    EXPECT_NE(std::string(e.what()).find("O provedor recusou o pedido"), std::string::npos);
    EXPECT_NE(e.detail().find("field required"), std::string::npos) << e.detail();
  }
}

}  // namespace
}  // namespace zavo::engine::detail
