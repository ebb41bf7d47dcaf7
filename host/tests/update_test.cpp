// The updater's pieces that need no network: versions, manifests, dates,
// signatures made by the real minisign program, and progress chunks.
#include <gtest/gtest.h>

#include <numeric>
#include <variant>

#include "minisign_fixture.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/updater.hpp"
#include "update/version.hpp"

namespace zavo::update {
namespace {

// Each pair is compared both ways round, so compare has to be antisymmetric as well as right. The
// results are checked by equality, which means exactly -1, 0 or 1; a compare that returned a plain
// difference such as 9 would fail here.
TEST(UpdateVersion, OrdersReleasesAndPreReleases) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  for (const Case& c : {
           // Pre-release identifiers are taken one by one between the dots. Numbers compare by
           // value, so beta.2 is below beta.10 although "2" sorts after "10" as text, and when one
           // list is the start of the other the longer one wins, so alpha is below alpha.1.
           Case{"1.0.2", "1.0.2", 0},
           Case{"1.0.3", "1.0.2", 1},
           Case{"1.0.10", "1.0.9", 1},  // numbers, not text
           Case{"1.1.0", "1.0.99", 1},
           Case{"2.0.0", "1.99.99", 1},
           Case{"0.9.0", "1.0.0", -1},
           Case{"1.0.2", "1.0.2-beta.1", 1},  // a release outranks its pre-releases
           Case{"1.0.2-beta.2", "1.0.2-beta.10", -1},
           Case{"1.0.2-alpha", "1.0.2-alpha.1", -1},
           Case{"1.0.2-1", "1.0.2-alpha", -1},  // numeric identifiers first
           Case{"1.0.2+build.7", "1.0.2", 0},   // build metadata does not count
           Case{"v1.0.3", "1.0.2", 1},
       }) {
    const auto a = parse_version(c.a);
    const auto b = parse_version(c.b);
    // Both parses must succeed before the dereferences below. A fatal failure here leaves the
    // test, so the remaining rows are not run.
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare(*a, *b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(UpdateVersion, RefusesWhatIsNotASemanticVersion) {
  // Leading zeros are refused in the core (01.0.2) and in numeric pre-release identifiers
  // (1.0.2-01). A "-" or "+" must be followed by something, an identifier between dots may not be
  // empty, and surrounding blanks are not trimmed. The leading "v" accepted in the ordering table
  // is the one prefix these tests allow.
  for (const char* text : {"", "1", "1.0", "1.0.2.3", "01.0.2", "1.0.x", "1.0.2-", "1.0.2-beta..1",
                           "1.0.2-01", "1.0.2+", " 1.0.2", "1.0.2 ", "-1.0.2"}) {
    EXPECT_FALSE(parse_version(text)) << "'" << text << "'";
  }
}

TEST(UpdateManifest, ReadsBothFormsAndTheTargetKeys) {
  // The order of the returned keys is part of the contract, because parse_manifest takes the first
  // key that has an entry. The vector comparisons below check that order too.
  const auto linux_keys = target_keys("linux", "x86_64");
  const auto windows_keys = target_keys("windows", "x86_64");
  EXPECT_EQ(linux_keys, std::vector<std::string>{"linux-x86_64"});
  // The extra parentheses keep the commas inside the braces from being read as separators of macro
  // arguments.
  EXPECT_EQ(windows_keys, (std::vector<std::string>{"windows-x86_64", "windows-x86_64-nsis",
                                                    "windows-x86_64-msi"}));
  struct Case {
    const char* what;
    std::vector<std::string> targets;
    const char* manifest;
    // This pointer also picks the branch taken in the loop: with a url the parse must succeed and
    // `error` is not read.
    const char* url;  // nullptr: an error containing `error`
    const char* error;
  };
  // One manifest for two systems, with no plain windows-x86_64 entry. The Windows key list
  // therefore misses on its first key and finds the installer on its second, windows-x86_64-nsis.
  const char* both =
      R"({"version":"1.0.3","platforms":{)"
      R"("windows-x86_64-nsis":{"url":"https://z.example/w.exe","signature":"W","size":1000},)"
      R"("linux-x86_64":{"url":"https://z.example/l.tar.gz","signature":"L","size":1000}}})";
  for (
      const Case& c : {
          // In the "plain key" row the msi entry is written first in the JSON, yet p.exe is
          // expected: the key list decides, not the position in the text. A size must be a
          // positive whole JSON number, so 0, -5, 1.5 and "1000" in quotes share one message,
          // while a missing size has its own.
          Case{"platform form, this system", linux_keys, both, "https://z.example/l.tar.gz", ""},
          Case{"platform form, installer kind in the key", windows_keys, both,
               "https://z.example/w.exe", ""},
          Case{
              "plain key tried before the kinds", windows_keys,
              R"({"version":"1.0.3","platforms":{)"
              R"("windows-x86_64-msi":{"url":"https://z.example/m.msi","signature":"M","size":1000},)"
              R"("windows-x86_64":{"url":"https://z.example/p.exe","signature":"P","size":1000}}})",
              "https://z.example/p.exe", ""},
          Case{
              "top-level form", linux_keys,
              R"({"version":"1.0.3","url":"https://z.example/t.tar.gz","signature":"T","size":1000})",
              "https://z.example/t.tar.gz", ""},
          Case{
              "no entry for this system", linux_keys,
              R"({"version":"1.0.3","platforms":{"windows-x86_64":{"url":"u","signature":"s","size":1000}}})",
              nullptr, "não tem versão para este sistema (linux-x86_64)"},
          Case{"entry without a signature", linux_keys,
               R"({"version":"1.0.3","platforms":{"linux-x86_64":{"url":"https://z.example/l"}}})",
               nullptr, "`signature`"},
          Case{
              "entry without a size", linux_keys,
              R"({"version":"1.0.3","platforms":{"linux-x86_64":{"url":"https://z.example/l","signature":"L"}}})",
              nullptr, "não tem o campo `size`"},
          Case{"size of nothing", linux_keys,
               R"({"version":"1.0.3","url":"https://z.example/t","signature":"T","size":0})",
               nullptr, "não é um tamanho em bytes"},
          Case{"negative size", linux_keys,
               R"({"version":"1.0.3","url":"https://z.example/t","signature":"T","size":-5})",
               nullptr, "não é um tamanho em bytes"},
          Case{"size with a fraction", linux_keys,
               R"({"version":"1.0.3","url":"https://z.example/t","signature":"T","size":1.5})",
               nullptr, "não é um tamanho em bytes"},
          Case{"size as text", linux_keys,
               R"({"version":"1.0.3","url":"https://z.example/t","signature":"T","size":"1000"})",
               nullptr, "não é um tamanho em bytes"},
          Case{"no version", linux_keys,
               R"({"url":"https://z.example/t","signature":"T","size":1000})", nullptr,
               "`version`"},
          Case{"version that is no semantic version", linux_keys,
               R"({"version":"1.3","url":"https://z.example/t","signature":"T","size":1000})",
               nullptr, "`1.3`"},
          Case{
              "unparsable pub_date", linux_keys,
              R"({"version":"1.0.3","pub_date":"ontem","url":"https://z.example/t","signature":"T","size":1000})",
              nullptr, "`ontem`"},
          Case{
              "notes that are no text", linux_keys,
              R"({"version":"1.0.3","notes":7,"url":"https://z.example/t","signature":"T","size":1000})",
              nullptr, "`notes`"},
          Case{"not JSON", linux_keys, "<html>", nullptr, "JSON"},
          Case{"not an object", linux_keys, "[1]", nullptr, "JSON"},
      }) {
    const ManifestResult result = parse_manifest(c.manifest, c.targets);
    if (c.url != nullptr) {
      // The streamed std::get runs only when the assertion fails, when the result holds the error
      // text. Evaluated on success it would throw bad_variant_access.
      ASSERT_TRUE(std::holds_alternative<Manifest>(result))
          << c.what << ": " << std::get<std::string>(result);
      EXPECT_EQ(std::get<Manifest>(result).url, c.url) << c.what;
      // All the rows that succeed announce 1000 bytes, so one constant serves for both the
      // platform form and the top-level form.
      EXPECT_EQ(std::get<Manifest>(result).size, 1000u) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.what;
      // A substring is enough, so the wording around it may change, but the message has to keep
      // the field name or the offending value, such as `1.3` or `ontem`.
      EXPECT_NE(std::get<std::string>(result).find(c.error), std::string::npos)
          << c.what << ": " << std::get<std::string>(result);
    }
  }
}

TEST(UpdateManifest, KeepsNotesDateAndTheRawManifest) {
  // Inside the raw string, \n is a backslash and an n, which the JSON parser turns into a line
  // break. The expected text below is an ordinary literal and holds the line break itself.
  const auto result = parse_manifest(
      R"({"version":"1.0.3","notes":"Correções\n- menos memória","pub_date":"2026-12-01T10:00:00-03:00",)"
      R"("url":"https://z.example/t","signature":"T","size":1000,"extra":true})",
      target_keys("linux", "x86_64"));
  ASSERT_TRUE(std::holds_alternative<Manifest>(result));
  const auto& manifest = std::get<Manifest>(result);
  EXPECT_EQ(manifest.notes, "Correções\n- menos memória");
  // The date is kept as written, with its -03:00 offset, and not converted to UTC.
  EXPECT_EQ(manifest.pub_date, "2026-12-01T10:00:00-03:00");
  // A key the updater does not know is no error, and it can still be read from the raw manifest.
  EXPECT_EQ(manifest.raw["extra"], true);
}

TEST(UpdateManifest, Rfc3339Dates) {
  struct Case {
    const char* text;
    bool valid;
  };
  for (const Case& c : {
           // The "T" and "Z" may be lower case. A fraction needs at least one digit after the
           // point, a numeric offset needs its colon, and nothing may follow the offset. Days are
           // checked against the month and year: 29 February passes in 2024 and fails in 2025.
           Case{"2026-12-01T10:00:00Z", true},
           Case{"2026-12-01t10:00:00z", true},
           Case{"2026-12-01T10:00:00.123456Z", true},
           Case{"2026-12-01T10:00:00+05:30", true},
           Case{"2024-02-29T00:00:00Z", true},
           Case{"2025-02-29T00:00:00Z", false},  // not a leap year
           Case{"2026-13-01T10:00:00Z", false},
           Case{"2026-12-01T24:00:00Z", false},
           Case{"2026-12-01T10:00:00", false},  // no offset
           Case{"2026-12-01", false},
           Case{"2026-12-01T10:00:00.Z", false},
           Case{"2026-12-01T10:00:00+0530", false},
           Case{"2026-12-01T10:00:00Z junk", false},
       }) {
    EXPECT_EQ(is_rfc3339(c.text), c.valid) << c.text;
  }
}

TEST(UpdateAddress, HttpsOnlyExceptLoopbackInTestBuilds) {
  struct Case {
    const char* url;
    // The flag relaxes one thing, plain http to this machine. With it set, http to another host,
    // ftp and file addresses are still refused.
    bool loopback_allowed;
    bool usable;
  };
  for (const Case& c : {
           Case{"https://zavo.example/atualizacao/latest.json", false, true},
           Case{"http://zavo.example/atualizacao/latest.json", false, false},
           Case{"http://zavo.example/atualizacao/latest.json", true, false},
           Case{"http://127.0.0.1:4000/latest.json", false, false},
           Case{"http://127.0.0.1:4000/latest.json", true, true},
           Case{"http://localhost:4000/latest.json", true, true},
           Case{"ftp://zavo.example/x", true, false},
           Case{"file:///tmp/x.tar.gz", true, false},
           Case{"nada", true, false},
       }) {
    // address_problem returns something that tests true when the address is refused, hence the
    // negation before comparing with `usable`.
    EXPECT_EQ(!address_problem(c.url, c.loopback_allowed), c.usable) << c.url;
  }
}

// One file signed in both algorithms by key "a"; key "b" is another release key.
class MinisignVerify : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the keys and signatures are made a single
  // time and shared. Tests may add files to the folder but must leave the signed ones as they are.
  static void SetUpTestSuite() {
    folder_ = new testing::MinisignFolder();
    ASSERT_TRUE(folder_->make_key("a") && folder_->make_key("b"));
    std::string content(300000, '\0');
    // The cast keeps the low eight bits, giving 3, 10, 17 and so on. As 7 is odd, all 256 byte
    // values occur within each full run of 256, including zero and line breaks, so reading or
    // writing the file as text in a way that alters bytes would break the signatures.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    // Both files hold the same bytes, so the two signatures differ by algorithm and not by
    // content, and one altered copy can be tested against both.
    testing::write_text(folder_->path("prehashed.tar.gz"), content);
    testing::write_text(folder_->path("legacy.tar.gz"), content);
    ASSERT_TRUE(folder_->sign("a", folder_->path("prehashed.tar.gz")));
    ASSERT_TRUE(folder_->sign("a", folder_->path("legacy.tar.gz"), true));
  }
  // The suite owns the folder through a raw pointer, and this is the one place that releases it.
  static void TearDownTestSuite() { delete folder_; }

  // Joins the three steps into one answer: nullopt when verified, otherwise the first error. A bad
  // key is reported ahead of a bad signature, and the file is not opened unless both have parsed.
  static std::optional<std::string> verify(const std::string& key_text,
                                           const std::string& signature_text,
                                           const std::string& path) {
    auto key = parse_public_key(key_text);
    auto signature = parse_signature(signature_text);
    if (auto* error = std::get_if<std::string>(&key)) return *error;
    if (auto* error = std::get_if<std::string>(&signature)) return *error;
    // The early returns have dealt with the error alternatives, so both variants hold parsed
    // values by now.
    return verify_file(std::get<PublicKey>(key), std::get<Signature>(signature), path);
  }

  static testing::MinisignFolder* folder_;
};
// A static member that is not inline needs this definition outside the class, or the program does
// not link. It stays null until SetUpTestSuite runs.
testing::MinisignFolder* MinisignVerify::folder_ = nullptr;

TEST_F(MinisignVerify, AcceptsOnlyTheRightKeyOverTheUntouchedFile) {
  auto& f = *folder_;
  const std::string content = testing::read_text(f.path("prehashed.tar.gz"));
  // Replaces the byte at index 1000 and keeps the length. That byte is 1000 * 7 + 3 = 7003, which
  // is 91 modulo 256, or "[", so writing "X" really changes the file.
  testing::write_text(f.path("tampered"), content.substr(0, 1000) + "X" + content.substr(1001));
  testing::write_text(f.path("truncated"), content.substr(0, content.size() - 1));
  testing::write_text(f.path("longer"), content + "\n");
  std::string comment_changed = testing::read_text(f.path("prehashed.tar.gz.minisig"));
  // Both texts are 10 characters long, so the layout of the signature file is unchanged. If the
  // text were not found, replace would throw out_of_range instead of leaving the comment as it
  // was. Minisign signs the trusted comment together with the file signature, so this must fail
  // although the file itself still matches.
  comment_changed.replace(comment_changed.find("zavo teste"), 10, "zavo-teste");
  const std::string prehashed_sig = f.signature_of(f.path("prehashed.tar.gz"));
  const std::string legacy_sig = f.signature_of(f.path("legacy.tar.gz"));

  struct Case {
    const char* what;
    std::string key;
    std::string signature;
    std::string file;
    const char* error;  // nullptr: verified
  };
  const std::string a = f.public_key("a");
  const std::string b = f.public_key("b");
  for (const Case& c : {
           // Keys and signatures are accepted as the text of the minisign file, and signatures
           // also as base64 of that text. The errors stay distinct: a wrong key is not reported as
           // altered content, and a file that cannot be read is not reported as a mismatch.
           Case{"pre-hashed, right key", a, prehashed_sig, "prehashed.tar.gz", nullptr},
           Case{"legacy, right key", a, legacy_sig, "legacy.tar.gz", nullptr},
           Case{"key file as text", testing::read_text(f.path("a.pub")), prehashed_sig,
                "prehashed.tar.gz", nullptr},
           Case{"signature file as text", a, testing::read_text(f.path("legacy.tar.gz.minisig")),
                "legacy.tar.gz", nullptr},
           Case{"another key", b, prehashed_sig, "prehashed.tar.gz", "outra chave"},
           Case{"legacy, another key", b, legacy_sig, "legacy.tar.gz", "outra chave"},
           Case{"tampered file", a, prehashed_sig, "tampered", "não confere"},
           Case{"legacy, tampered file", a, legacy_sig, "tampered", "não confere"},
           Case{"truncated file", a, prehashed_sig, "truncated", "não confere"},
           Case{"legacy, truncated file", a, legacy_sig, "truncated", "não confere"},
           Case{"a byte appended", a, prehashed_sig, "longer", "não confere"},
           Case{"trusted comment changed", a, testing::base64_of(comment_changed),
                "prehashed.tar.gz", "comentário confiável"},
           Case{"missing file", a, prehashed_sig, "nenhum", "não foi possível ler"},
           Case{"signature that is no minisign file", a, testing::base64_of("oi"),
                "prehashed.tar.gz", "formato desconhecido"},
           Case{"empty key", "", prehashed_sig, "prehashed.tar.gz", "formato desconhecido"},
       }) {
    const auto error = verify(c.key, c.signature, f.path(c.file).string());
    if (c.error == nullptr) {
      EXPECT_FALSE(error) << c.what << ": " << error.value_or("");
    } else {
      // Stops before error is dereferenced below when a bad case was wrongly accepted.
      ASSERT_TRUE(error) << c.what;
      EXPECT_NE(error->find(c.error), std::string::npos) << c.what << ": " << *error;
    }
  }
}

TEST(UpdateSignature, AnEmptyOrBlankSignatureIsRefusedPlainly) {
  for (const char* text : {"", " ", "\n", " \t\r\n "}) {
    const auto signature = parse_signature(text);
    ASSERT_TRUE(std::holds_alternative<std::string>(signature)) << "'" << text << "'";
    // The whole message is compared here, not a part of it, so a blank signature cannot fall
    // through to the "formato desconhecido" error that other malformed input gets.
    EXPECT_EQ(std::get<std::string>(signature), "a atualização veio sem assinatura")
        << "'" << text << "'";
  }
  // A key made of nothing is refused too, without decoding anything.
  for (const char* text : {"", "  \n"}) {
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_public_key(text))) << "'" << text << "'";
  }
}

TEST(UpdateSignature, TheTrustedCommentNamesTheRelease) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  };
  // The comment must start with the program name, one space and a full semantic version; what
  // follows the version is optional. Two spaces, a two-part version such as 1.0 or another
  // program's name give nullopt, and so does a timestamp and file comment, even though its file
  // name contains a version.
  for (const Case& c : {
           Case{"zavo-desktop 1.0.3 zavo-desktop-1.0.3-linux-x86_64.tar.gz", "1.0.3"},
           Case{"zavo-desktop 2.0.0-beta.1 x.exe", "2.0.0-beta.1"},
           Case{"zavo-desktop 1.0.3", "1.0.3"},
           Case{"timestamp:1700000000\tfile:zavo-desktop-1.0.3.tar.gz", std::nullopt},
           Case{"zavo-desktop 1.0 x.tar.gz", std::nullopt},
           Case{"zavo-desktop  1.0.3 x.tar.gz", std::nullopt},
           Case{"outro-programa 1.0.3 x.tar.gz", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(signed_release_version(c.comment), c.version) << c.comment;
  }
}

TEST(UpdateSize, FitsTheCeilingAndTheFreeSpace) {
  DownloadLimits limits;
  // 100 * 2^20 = 104857600 bytes. The "MB" in the messages is this same unit of 2^20 bytes.
  limits.ceiling_bytes = 100u << 20;
  struct Case {
    std::uint64_t size;
    std::uint64_t available;
    const char* error;  // nullptr: may be downloaded
  };
  for (const Case& c : {
           // Both limits are inclusive: exactly 100 MB passes with exactly 100 MB free. One byte
           // more is refused, and because sizes are shown with one decimal the message gives 100,0
           // MB on both sides. Size 0 counts as not announced.
           Case{40u << 20, 1u << 30, nullptr},
           Case{100u << 20, 100u << 20, nullptr},
           Case{(100u << 20) + 1, 1u << 30, "anuncia 100,0 MB, mais que o limite de 100,0 MB"},
           Case{40u << 20, 39u << 20,
                "não há espaço livre para baixar a atualização (são precisos 40,0 MB)"},
           Case{0, 1u << 30, "não informou o tamanho"},
       }) {
    const auto problem = size_problem(c.size, c.available, limits);
    if (c.error == nullptr) {
      EXPECT_FALSE(problem) << c.size << ": " << problem.value_or("");
    } else {
      ASSERT_TRUE(problem) << c.size;
      EXPECT_NE(problem->find(c.error), std::string::npos) << *problem;
    }
  }
}

TEST(UpdateProgress, ChunksAddUpToWhatWasReceived) {
  struct Case {
    std::vector<std::size_t> pieces;
    std::size_t threshold;
    std::vector<std::size_t> chunks;
  };
  for (const Case& c : {
           // With threshold 8, the pieces 4, 4, 4, 4, 1 give 8 at the second, 8 at the fourth, and
           // 1 from the flush. Reaching the threshold is enough, and the whole sum goes out at
           // once, so 25 is not split into eights.
           Case{{}, 10, {}},
           Case{{3, 3, 3}, 10, {9}},  // all in the final flush
           Case{{4, 4, 4, 4, 1}, 8, {8, 8, 1}},
           Case{{25}, 8, {25}},  // a big piece is one chunk
           Case{{7, 1, 7, 1, 7}, 8, {8, 8, 7}},
       }) {
    ChunkBatcher batcher(c.threshold);
    std::vector<std::size_t> chunks;
    for (const auto piece : c.pieces) {
      // add returns a chunk only when the sum held so far reaches the threshold; otherwise the
      // bytes wait for the next piece.
      if (auto chunk = batcher.add(piece)) chunks.push_back(*chunk);
    }
    // Must come after the last piece, or bytes below the threshold are lost: for 3, 3, 3 with
    // threshold 10 the whole 9 comes from here. With nothing held it returns no chunk, not a chunk
    // of 0.
    if (auto rest = batcher.flush()) chunks.push_back(*rest);
    EXPECT_EQ(chunks, c.chunks);
    // Holds whatever the threshold is: batching may regroup bytes but not drop or repeat them. The
    // std::size_t{0} start value sets the type of the sum, which a plain 0 would make int.
    EXPECT_EQ(std::accumulate(chunks.begin(), chunks.end(), std::size_t{0}),
              std::accumulate(c.pieces.begin(), c.pieces.end(), std::size_t{0}));
  }
}

}  // namespace
}  // namespace zavo::update
