// The photographer's tools on photos a camera would write: the EXIF read
// back, and a batch rename staged as one change in date order.
#include <gtest/gtest.h>

#include "memory_host.hpp"
#include "photo_fixture.hpp"
#include "tool_fixture.hpp"
#include "tools/photo_exif.hpp"
#include "tools/registry.hpp"

namespace zavo::engine::detail {
namespace {

using testing::jpeg_with_exif;
using testing::PhotoFacts;

// Each case goes through a full round trip: the facts are written into a JPEG by jpeg_with_exif
// and read back by read_exif. The four cases cover both signs of latitude and longitude, a missing
// place, a camera with only a make, and a date of zeros.
TEST(PhotoExif, DatePlaceAndCameraReadBackAsTheCameraWroteThem) {
  struct Case {
    const char* name;
    PhotoFacts facts;
    // Expected with dashes in the date part, where the photo holds colons: 2024:05:01 becomes
    // 2024-05-01. A date of all zeros must come back as an empty string, not as a date.
    std::string taken;
    // Give both or neither: the loop checks only the latitude for presence and then dereferences
    // both.
    std::optional<double> lat, lon;
    std::string camera;
  };
  const std::vector<Case> cases = {
      {"south and west",
       {"2024:05:01 10:00:00", -23.55052, -46.63331, "Canon", "EOS R6"},
       "2024-05-01 10:00:00",
       -23.55052,
       -46.63331,
       "Canon EOS R6"},
      {"north and east",
       {"2023:12:31 23:59:58", 48.85837, 2.29448, "", ""},
       "2023-12-31 23:59:58",
       48.85837,
       2.29448,
       ""},
      {"no place",
       {"2022:01:02 03:04:05", std::nullopt, std::nullopt, "Xiaomi", ""},
       "2022-01-02 03:04:05",
       std::nullopt,
       std::nullopt,
       "Xiaomi"},
      {"a blank date",
       {"0000:00:00 00:00:00", std::nullopt, std::nullopt, "", ""},
       "",
       std::nullopt,
       std::nullopt,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exif = read_exif(jpeg_with_exif(c.facts));
    // An ASSERT, because the lines below dereference the result and must not run without one.
    ASSERT_TRUE(exif.has_value());
    EXPECT_EQ(exif->taken, c.taken);
    EXPECT_EQ(exif->camera, c.camera);
    ASSERT_EQ(exif->latitude.has_value(), c.lat.has_value());
    // A hundredth of a second of arc is 0.01 / 3600, about 0.0000028 degrees, so the rounding fits
    // inside the 1e-5 tolerance.
    if (c.lat) {
      // seconds are kept to the hundredth: well under a metre
      EXPECT_NEAR(*exif->latitude, *c.lat, 1e-5);
      EXPECT_NEAR(*exif->longitude, *c.lon, 1e-5);
    }
  }
  // Bytes that are no JPEG, and no bytes at all, give an empty optional instead of a throw.
  EXPECT_FALSE(read_exif("não é uma foto").has_value());
  EXPECT_FALSE(read_exif("").has_value());
}

class PhotoTools : public testing::ToolFixture {};

// The order of the new numbers must come from the EXIF date, not from the old name: IMG_0002 is
// the oldest and becomes 01, IMG_0003 the newest dated one and becomes 03.
TEST_F(PhotoTools, APrefixNumbersTheBatchByDateTakenInOneChange) {
  // names out of date order; one photo without a date goes last
  host.put("fotos/IMG_0003.jpg", jpeg_with_exif({"2024:05:03 08:00:00", {}, {}, "", ""}));
  // The upper-case extension is deliberate: the new name must end in .jpg.
  host.put("fotos/IMG_0001.JPG", jpeg_with_exif({"2024:05:02 09:30:00", -23.5, -46.6, "", ""}));
  host.put("fotos/IMG_0002.jpg", jpeg_with_exif({"2024:05:01 17:45:00", {}, {}, "", ""}));
  host.put("fotos/scan.jpg", jpeg_with_exif({"", {}, {}, "", ""}));
  // A file that is no photo must be left out of the batch, so five files give four renames.
  host.put("fotos/notas.txt", "não é foto");
  ToolOutcome out = run("photos_rename", {{"path", "fotos"}, {"prefix", "obra_"}});
  ASSERT_EQ(out.status, "done") << out.result;
  auto changes = host.changes();
  ASSERT_EQ(changes.size(), 1u);
  const auto& c = changes[0];
  EXPECT_EQ(c.tool_name, "photos_rename");
  // No single path fits a batch, so the change leaves it empty and the full paths stand in
  // detail["lote"].
  EXPECT_FALSE(c.file_path.has_value());
  // The two lists run in parallel: the name at an index of before becomes the name at the same
  // index of after.
  EXPECT_EQ(c.before, json::array({"IMG_0002.jpg", "IMG_0001.JPG", "IMG_0003.jpg", "scan.jpg"}));
  EXPECT_EQ(c.after, json::array({"obra_01.jpg", "obra_02.jpg", "obra_03.jpg", "obra_04.jpg"}));
  ASSERT_EQ(c.detail["lote"].size(), 4u);
  EXPECT_EQ(c.detail["lote"][0]["de"], host.root() + "/fotos/IMG_0002.jpg");
  EXPECT_EQ(c.detail["lote"][0]["para"], host.root() + "/fotos/obra_01.jpg");
  // 64 characters is a SHA-256 digest in hexadecimal; only the length is checked, not the value.
  EXPECT_EQ(c.detail["lote"][0]["sha256"].get<std::string>().size(), 64u);
  // Coordinates are printed with five decimals, so -23.5 reads -23.50000.
  EXPECT_NE(out.result.find("IMG_0001.JPG → obra_02.jpg (tirada em 2024-05-02 09:30:00 — local: "
                            "-23.50000, -46.60000)"),
            std::string::npos)
      << out.result;
  EXPECT_NE(out.result.find("scan.jpg → obra_04.jpg (sem data EXIF)"), std::string::npos);
}

// Here the caller names each pair in files instead of giving a prefix, and one bad pair must
// refuse the whole call.
TEST_F(PhotoTools, ABatchThatWouldOverwriteOrCollideStagesNothing) {
  host.put("f/a.jpg", jpeg_with_exif({"2024:01:01 00:00:00", {}, {}, "", ""}));
  host.put("f/b.jpg", jpeg_with_exif({"2024:01:02 00:00:00", {}, {}, "", ""}));
  host.put("f/fica.txt", "x");
  struct Case {
    const char* name;
    json files;
    const char* told;
  };
  const std::vector<Case> cases = {
      {"onto a file that stays", {{{"from", "a.jpg"}, {"to", "fica.txt"}}}, "já existe"},
      {"two onto one name",
       {{{"from", "a.jpg"}, {"to", "x.jpg"}}, {{"from", "b.jpg"}, {"to", "x.jpg"}}},
       "dois arquivos ficariam com o nome x.jpg"},
      {"out of the folder", {{{"from", "a.jpg"}, {"to", "../a.jpg"}}}, "nome inválido"},
      {"a photo not there", {{{"from", "z.jpg"}, {"to", "y.jpg"}}}, "foto não encontrada"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOutcome out = run("photos_rename", {{"path", "f"}, {"files", c.files}});
    EXPECT_EQ(out.status, "error");
    EXPECT_NE(out.result.find(c.told), std::string::npos) << out.result;
  }
  // Checked once after the loop, since the cases share one host: a change staged by any of them
  // would still be here.
  EXPECT_TRUE(host.changes().empty());
  // swapping two names is one batch: each target is freed by the batch itself
  ToolOutcome swap = run(
      "photos_rename",
      {{"path", "f"},
       {"files", {{{"from", "a.jpg"}, {"to", "b.jpg"}}, {{"from", "b.jpg"}, {"to", "a.jpg"}}}}});
  EXPECT_EQ(swap.status, "done") << swap.result;
  // Exactly one, because the four refused batches before it added nothing.
  EXPECT_EQ(host.changes().size(), 1u);
}

TEST_F(PhotoTools, InfoTellsDateAndPlaceButNotThePlaceOfAProtectedFolder) {
  host.put("f/a.jpg", jpeg_with_exif({"2024:01:01 12:00:00", -3.1, -60.02, "Apple", "iPhone"}));
  ToolOutcome open = run("photos_info", {{"path", "f"}});
  EXPECT_NE(open.result.find(
                "a.jpg — tirada em 2024-01-01 12:00:00 — local: -3.10000, -60.02000 — câmera: "
                "Apple iPhone"),
            std::string::npos)
      << open.result;
  // No date or place trouble here: the photo differs from a.jpg in its orientation, which must add
  // a warning to its own line only.
  PhotoFacts sideways{"2024:01:01 12:05:00", {}, {}, "", ""};
  sideways.orientation = 6;
  host.put("f/b.jpg", jpeg_with_exif(sideways));
  ToolOutcome turned = run("photos_info", {{"path", "f"}});
  EXPECT_NE(turned.result.find("b.jpg — tirada em 2024-01-01 12:05:00 — gravada girada (orientação "
                               "EXIF 6): num documento, use uma cópia feita com photo_edit"),
            std::string::npos)
      << turned.result;
  // The dash after the camera would introduce a further note, so its absence shows that a.jpg got
  // no orientation warning.
  EXPECT_EQ(turned.result.find("a.jpg — tirada em 2024-01-01 12:00:00 — local: -3.10000, -60.02000 "
                               "— câmera: Apple iPhone —"),
            std::string::npos);
  // The photos and the call stay the same; only the host's flag changes, so the flag alone must
  // hide the place.
  host.protected_root = true;
  ToolOutcome shielded = run("photos_info", {{"path", "f"}});
  EXPECT_NE(shielded.result.find("local: omitido (pasta sob proteção de dados)"), std::string::npos)
      << shielded.result;
  // The short form of the longitude is searched for, so it would also be found with more decimals.
  EXPECT_EQ(shielded.result.find("-60.02"), std::string::npos);
}

}  // namespace
}  // namespace zavo::engine::detail
