// The picture work of the photo tools on real JPEGs: sizes that keep the
// proportions, crops refused outside the photo, a caption that touches only
// its band, the EXIF orientation honoured, and photo_edit staging a copy.
#include <gd.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "memory_host.hpp"
#include "photo_fixture.hpp"
#include "tools/photo_exif.hpp"
#include "tools/photo_image.hpp"
#include "tools/registry.hpp"
#include "zavo/encoding.hpp"

namespace zavo::engine::detail {
namespace {

using testing::gradient_jpeg;
using testing::PhotoFacts;
using testing::with_exif;

// Packed as 0xRRGGBB, which is also libgd's form for an opaque true colour, so these go straight
// to the drawing calls.
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kGreen = 0x00FF00;
constexpr std::uint32_t kBlue = 0x0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFF;

// A JPEG of four flat quadrants: red, green on top; blue, white below.
std::string quadrants_jpeg(int w, int h) {
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  // libgd includes both corners of a rectangle, hence the - 1. At 400 × 300 red covers columns
  // 0-199 and rows 0-149. Use even sides to get equal quadrants.
  gdImageFilledRectangle(im, 0, 0, w / 2 - 1, h / 2 - 1, static_cast<int>(kRed));
  gdImageFilledRectangle(im, w / 2, 0, w - 1, h / 2 - 1, static_cast<int>(kGreen));
  gdImageFilledRectangle(im, 0, h / 2, w / 2 - 1, h - 1, static_cast<int>(kBlue));
  gdImageFilledRectangle(im, w / 2, h / 2, w - 1, h - 1, static_cast<int>(kWhite));
  int size = 0;
  // Quality 100 keeps the flat colours close enough for nearest() to recognise them.
  void* data = gdImageJpegPtr(im, &size, 100);
  gdImageDestroy(im);
  std::string out(static_cast<const char*>(data), static_cast<std::size_t>(size));
  gdFree(data);
  return out;
}

// The flat colour nearest to a pixel (JPEG moves colours a little).
std::uint32_t nearest(std::uint32_t rgb) {
  // Compares squared distances over the three channels. For 0xF00A05 the distance to red is 15² +
  // 10² + 5² = 350, far below the others. A best_d of -1 means nothing has been compared yet, and
  // a tie keeps the earlier colour.
  std::uint32_t best = 0;
  long best_d = -1;
  for (std::uint32_t c : {kRed, kGreen, kBlue, kWhite}) {
    long d = 0;
    for (int shift : {16, 8, 0}) {
      const long diff = static_cast<long>((rgb >> shift) & 0xFF) - ((c >> shift) & 0xFF);
      d += diff * diff;
    }
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

// The spec holds width, height and longest side, with 0 for a side not asked for. Whatever is
// given, one scale applies to both sides.
TEST(PhotoImage, AResizeKeepsTheProportions) {
  const Picture landscape = decode_picture(gradient_jpeg(400, 300));
  const Picture portrait = decode_picture(gradient_jpeg(300, 400));
  struct Case {
    const char* name;
    const Picture& from;
    ResizeSpec spec;
    int w, h;
  };
  // With both width and height the tighter one wins: 300 × 50 from 400 × 300 scales by 50/300, so
  // the width is 66.7, rounded to 67. The last case shows that enlarging is allowed.
  const std::vector<Case> cases = {
      {"longest side, landscape", landscape, {0, 0, 200}, 200, 150},
      {"longest side, portrait", portrait, {0, 0, 200}, 150, 200},
      {"width only", landscape, {100, 0, 0}, 100, 75},
      {"height only", landscape, {0, 60, 0}, 80, 60},
      {"a square box", landscape, {100, 100, 0}, 100, 75},
      {"a wide box", landscape, {300, 50, 0}, 67, 50},
      {"larger", landscape, {0, 0, 800}, 800, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Picture out = resized(c.from, c.spec);
    EXPECT_EQ(out.width(), c.w);
    EXPECT_EQ(out.height(), c.h);
  }
  // A spec with nothing set is refused rather than returning the photo unchanged.
  EXPECT_THROW(resized(landscape, {}), PictureError);
}

// A CropBox is x, y, width and height, and its last field tells whether they are fractions of the
// photo or pixels.
TEST(PhotoImage, ACropTakesThatRectangleAndRefusesOneOutsideThePhoto) {
  const Picture photo = decode_picture(quadrants_jpeg(400, 300));
  const Picture px = cropped(photo, {200, 0, 200, 150, false});  // the green quadrant
  EXPECT_EQ(px.width(), 200);
  EXPECT_EQ(px.height(), 150);
  EXPECT_EQ(nearest(px.pixel(100, 75)), kGreen);
  // On 400 × 300 these fractions mean x 0, y 150 and 200 × 150 pixels. The colour is sampled at
  // the centre, away from edges where JPEG blends neighbours.
  const Picture fr = cropped(photo, {0, 0.5, 0.5, 0.5, true});  // the blue one
  EXPECT_EQ(fr.width(), 200);
  EXPECT_EQ(fr.height(), 150);
  EXPECT_EQ(nearest(fr.pixel(100, 75)), kBlue);

  // Covers both units: 300 + 200 passes 400, 250 + 100 passes 300, and 0.6 + 0.5 passes 1. A
  // negative corner and a zero width are refused too, so the box is not clamped to the photo.
  const std::vector<CropBox> outside = {
      {300, 0, 200, 100, false},  // past the right edge
      {0, 250, 100, 100, false},  // past the bottom
      {-1, 0, 10, 10, false},    {0, 0, 0, 10, false},
      {0.6, 0, 0.5, 0.5, true},  {0, 0, 1.2, 0.5, true},
  };
  for (const auto& box : outside) {
    SCOPED_TRACE(std::to_string(box.x) + "," + std::to_string(box.y));
    EXPECT_THROW(cropped(photo, box), PictureError);
  }
  // Pins the exact wording, with the box and the photo's size in it. The same box already had to
  // throw in the loop above, so no branch for a missing exception is needed.
  try {
    cropped(photo, {300, 0, 200, 100, false});
  } catch (const PictureError& e) {
    EXPECT_STREQ(e.what(),
                 "o recorte (x 300, y 0, 200 × 100 pixels) sai da foto, que tem 400 × 300 pixels");
  }
}

TEST(PhotoImage, ACaptionChangesOnlyTheRowsOfItsBand) {
  const std::string font = caption_font();
  // Stops at once when no caption font is found; the message names the Debian package that
  // supplies one.
  ASSERT_FALSE(font.empty()) << "fonts-dejavu-core";
  const Picture photo = decode_picture(gradient_jpeg(480, 360));
  for (BandPlace place : {BandPlace::bottom, BandPlace::top}) {
    Band band;
    const Picture out =
        captioned(photo, "Fundação — vistoria nº 3, área técnica", font, place, &band);
    // Fatal checks, because the loops below read both pictures at the same coordinates.
    ASSERT_EQ(out.width(), photo.width());
    ASSERT_EQ(out.height(), photo.height());
    // The band must touch the chosen edge: row 0 for the top, the photo's height for the bottom.
    // Its rows run from band.top up to but not including band.bottom.
    EXPECT_EQ(place == BandPlace::top ? band.top : band.bottom,
              place == BandPlace::top ? 0 : photo.height());
    EXPECT_GT(band.bottom - band.top, 10);
    EXPECT_LE(band.bottom - band.top, photo.height() / 3);
    long changed_outside = 0;
    long changed_inside = 0;
    long light = 0;
    for (int y = 0; y < photo.height(); ++y) {
      for (int x = 0; x < photo.width(); ++x) {
        // Exact comparison works here because both pictures are in memory; saving the result as
        // JPEG would shift pixels outside the band as well.
        const bool differs = out.pixel(x, y) != photo.pixel(x, y);
        const bool inside = y >= band.top && y < band.bottom;
        (inside ? changed_inside : changed_outside) += differs ? 1 : 0;
        // nearest() alone is too loose: a dimmed magenta of the gradient such as (200, 70, 200)
        // also lies closest to white. Asking for blue above 230 drops it.
        if (inside && nearest(out.pixel(x, y)) == kWhite && (out.pixel(x, y) & 0xFF) > 230) ++light;
      }
    }
    EXPECT_EQ(changed_outside, 0);
    // The backing has to change over nine tenths of the band, not just where letters fall. A band
    // of 40 rows on 480 columns needs more than 17280 changed pixels.
    EXPECT_GT(changed_inside, (band.bottom - band.top) * photo.width() * 9 / 10);  // darkened
    EXPECT_GT(light, 200);  // the white letters
  }
}

TEST(PhotoImage, AccentedLettersAreDrawnNotDropped) {
  const std::string font = caption_font();
  ASSERT_FALSE(font.empty());
  const Picture photo = decode_picture(gradient_jpeg(640, 480));
  Band band;
  const Picture accented = captioned(photo, "AÇÃO ação", font, BandPlace::bottom, &band);
  // Same base letters, font and place as the accented caption, so a renderer that reduced Ç and à
  // to C and A would give equal pictures.
  const Picture plain = captioned(photo, "ACAO acao", font, BandPlace::bottom);
  long differ = 0;
  // Both captions start from the same photo, so pixels neither one touched cancel out and the
  // count comes from the drawing.
  for (int y = band.top; y < band.bottom; ++y)
    for (int x = 0; x < photo.width(); ++x) differ += accented.pixel(x, y) != plain.pixel(x, y);
  EXPECT_GT(differ, 50);
}

TEST(PhotoImage, ACaptionThatCannotFitOrIsEmptyIsRefused) {
  const Picture tiny = decode_picture(gradient_jpeg(40, 30));
  // A text too long for 40 × 30 pixels must throw instead of being cut off.
  EXPECT_THROW(captioned(tiny, "um texto longo demais para uma foto tão pequena", caption_font()),
               PictureError);
  // Blanks alone count as an empty caption, and a missing font file below is reported through the
  // same exception type.
  EXPECT_THROW(captioned(tiny, "   ", caption_font()), PictureError);
  EXPECT_THROW(captioned(tiny, "ok", "/nao/existe.ttf"), PictureError);
}

TEST(PhotoImage, TheExifOrientationTurnsThePhotoUpright) {
  // stored: red green / blue white; each row: what the eye sees at the
  // top-left, top-right, bottom-left and bottom-right
  struct Case {
    int orientation;
    std::uint32_t tl, tr, bl, br;
  };
  // Worked case, 6: the stored picture needs a quarter turn clockwise, which brings blue from the
  // bottom left to the top left and red from the top left to the top right.
  const std::vector<Case> cases = {
      {1, kRed, kGreen, kBlue, kWhite}, {2, kGreen, kRed, kWhite, kBlue},
      {3, kWhite, kBlue, kGreen, kRed}, {4, kBlue, kWhite, kRed, kGreen},
      {5, kRed, kBlue, kGreen, kWhite}, {6, kBlue, kRed, kWhite, kGreen},
      {7, kWhite, kGreen, kBlue, kRed}, {8, kGreen, kWhite, kRed, kBlue},
  };
  // The sides differ on purpose in the checks below: on a square, a turn that forgot to swap width
  // and height would pass the size test.
  const std::string stored = quadrants_jpeg(64, 32);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.orientation);
    PhotoFacts facts;
    facts.taken = "2024:05:01 10:00:00";
    facts.orientation = c.orientation;
    const std::string bytes = with_exif(stored, facts);
    // Makes sure the tag is in the file before the decoder is judged by it.
    ASSERT_EQ(read_exif(bytes).value_or(PhotoExif{}).orientation, c.orientation);
    const Picture p = decode_picture(bytes);
    // Orientations 5 to 8 swap the sides, so 64 × 32 is seen as 32 × 64.
    const bool turned = c.orientation >= 5;
    ASSERT_EQ(p.width(), turned ? 32 : 64);
    ASSERT_EQ(p.height(), turned ? 64 : 32);
    // A quarter and three quarters of each side hit the quadrant centres: on 32 × 64 these are
    // columns 8 and 24 and rows 16 and 48.
    const int qx = p.width() / 4;
    const int qy = p.height() / 4;
    EXPECT_EQ(nearest(p.pixel(qx, qy)), c.tl);
    EXPECT_EQ(nearest(p.pixel(3 * qx, qy)), c.tr);
    EXPECT_EQ(nearest(p.pixel(qx, 3 * qy)), c.bl);
    EXPECT_EQ(nearest(p.pixel(3 * qx, 3 * qy)), c.br);
  }
}

TEST(PhotoImage, WhatIsNoPhotoGivesAPortugueseReason) {
  const std::string real = gradient_jpeg(64, 48);
  struct Case {
    const char* name;
    std::string bytes;
    const char* told;
  };
  // The cut JPEG and the bare PNG signature still start like photos, so they must be told apart
  // from plain text: recognised as a format, then reported as damaged.
  const std::vector<Case> cases = {
      {"empty", "", "o arquivo está vazio"},
      {"text", "isto não é uma foto", "não é uma foto JPEG, PNG, WebP, TIFF ou HEIC"},
      {"a cut header", real.substr(0, 60), "corrompida ou incompleta"},
      {"a PNG signature only", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'),
       "corrompida ou incompleta"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Caught by hand because EXPECT_THROW checks the type but not the message; getting past
    // decode_picture is itself a failure.
    try {
      decode_picture(c.bytes);
      ADD_FAILURE() << "decoded";
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.told), std::string::npos) << e.what();
    }
  }
}

// The quadrants picture in another format libgd writes (TIFF, HEIC); empty
// when this libgd cannot write it.
std::string quadrants_as(void* (*writer)(gdImagePtr, int*)) {
  const std::string jpeg = quadrants_jpeg(64, 32);
  // libgd's reader takes a non-const pointer, hence the cast.
  gdImagePtr im =
      gdImageCreateFromJpegPtr(static_cast<int>(jpeg.size()), const_cast<char*>(jpeg.data()));
  int size = 0;
  // The writer hands back null when libgd was built without that codec, which becomes the empty
  // string callers check for.
  void* data = writer(im, &size);
  gdImageDestroy(im);
  if (data == nullptr) return {};
  std::string out(static_cast<const char*>(data), static_cast<std::size_t>(size));
  gdFree(data);
  return out;
}

TEST(PhotoImage, TiffAndHeicPhotosAreReadToo) {
  struct Case {
    const char* name;
    void* (*writer)(gdImagePtr, int*);
  };
  for (const Case& c : {Case{"TIFF", gdImageTiffPtr}, Case{"HEIC", gdImageHeifPtr}}) {
    SCOPED_TRACE(c.name);
    const std::string bytes = quadrants_as(c.writer);
    // Fails rather than skips: these tests need a libgd built with TIFF and HEIC support.
    ASSERT_FALSE(bytes.empty()) << "this libgd does not write " << c.name;
    const Picture p = decode_picture(bytes);
    EXPECT_EQ(p.width(), 64);
    EXPECT_EQ(p.height(), 32);
    // Centres of the first and last quadrants, enough to catch a flipped picture or swapped red
    // and blue channels.
    EXPECT_EQ(nearest(p.pixel(16, 8)), kRed);
    EXPECT_EQ(nearest(p.pixel(48, 24)), kWhite);
  }
}

// Runs photo_edit through the tool registry against a MemoryHost, so a test can check the outcome
// text, the staged change and the files left on disk. The host's default policy accepts changes,
// which is why copies can be read back right after run().
class PhotoEdit : public ::testing::Test {
 protected:
  PhotoEdit() : env(host.env(ModelProfile{})), scope(host.root(), {}) {}

  ToolOutcome run(json args) {
    return task_registry({}).execute(ctx, ToolCall{"1", "photo_edit", std::move(args)});
  }

  // Declaration order matters: env and scope are built from host, and ctx from env and scope, so
  // moving a member up would use one not yet constructed.
  testing::MemoryHost host;
  RunEnv env;
  ScopeGuard scope;
  ToolContext ctx{env, scope, nullptr};
};

TEST_F(PhotoEdit, ACopyIsStagedResizedAndCaptionedAndTheOriginalStays) {
  PhotoFacts facts{"2024:05:01 10:00:00", -23.5505, -46.6333, "Canon", "EOS R6"};
  facts.orientation = 6;  // stored sideways: 800 × 600 seen as 600 × 800
  const std::string original = with_exif(gradient_jpeg(800, 600), facts);
  host.put("fotos/obra_01.jpg", original);
  ToolOutcome out = run({{"path", "fotos/obra_01.jpg"},
                         {"operations",
                          {{{"op", "resize"}, {"longest_side", 400}},
                           {{"op", "caption"}, {"text", "Fachada — rachadura na área"}}}}});
  ASSERT_EQ(out.status, "done") << out.result;
  auto changes = host.changes();
  ASSERT_EQ(changes.size(), 1u);
  // With no output given, the copy goes to an editadas folder beside the original under the same
  // name.
  EXPECT_EQ(changes[0].file_path, host.root() + "/fotos/editadas/obra_01.jpg");
  EXPECT_EQ(host.get("fotos/obra_01.jpg"), original);
  auto copy = host.get("fotos/editadas/obra_01.jpg");
  ASSERT_TRUE(copy);
  const Picture p = decode_picture(*copy);
  // The photo is turned first and scaled after: 600 × 800 with a longest side of 400 gives 300 ×
  // 400. Scaling the stored sides would give 400 × 300.
  EXPECT_EQ(p.width(), 300);
  EXPECT_EQ(p.height(), 400);
  // the copy keeps when and where, and stands upright without turning
  auto exif = read_exif(*copy);
  ASSERT_TRUE(exif);
  EXPECT_EQ(exif->taken, "2024-05-01 10:00:00");
  // The pixels are already upright, so the tag has to be reset; keeping 6 would make viewers turn
  // the copy a second time.
  EXPECT_EQ(exif->orientation, 1);
  ASSERT_TRUE(exif->latitude);
  // Seconds are stored to the hundredth, an error below 0.00001 degrees, well within the
  // tolerance.
  EXPECT_NEAR(*exif->latitude, -23.5505, 1e-4);
  EXPECT_NE(out.result.find("agora com 300 × 400 px"), std::string::npos) << out.result;
  EXPECT_NE(out.result.find("A original não foi alterada"), std::string::npos);
  // what the review card shows: the steps and a small picture of the copy
  const json& params = changes[0].detail["params"]["fotos"][0];
  EXPECT_EQ(params["origem"], "fotos/obra_01.jpg");
  // The size as seen, after the orientation, not the stored 800 × 600.
  EXPECT_EQ(params["tamanho_original"], "600 × 800");
  EXPECT_EQ(params["etapas"], json::array({"redimensionada para 300 × 400 px",
                                           "legenda \"Fachada — rachadura na área\""}));
  auto preview = encoding::from_base64(params["previa_jpeg"].get<std::string>());
  ASSERT_TRUE(preview);
  const Picture small = decode_picture(*preview);
  EXPECT_EQ(small.width(), 300);
  EXPECT_EQ(small.height(), 400);
}

TEST_F(PhotoEdit, SeveralPhotosAreOneChangeOfNewFiles) {
  PhotoFacts facts{"2024:05:01 10:00:00", {}, {}, "", ""};
  host.put("fotos/a.jpg", with_exif(gradient_jpeg(800, 600), facts));
  facts.orientation = 8;
  host.put("fotos/b.jpg", with_exif(gradient_jpeg(800, 600), facts));
  host.put("fotos/c.png",
           encode_picture(decode_picture(gradient_jpeg(300, 300)), PictureFormat::png));
  ToolOutcome out = run({{"paths", {"fotos/a.jpg", "fotos/b.jpg", "fotos/c.png"}},
                         {"output_dir", "relatorio/fotos"},
                         {"operations", {{{"op", "resize"}, {"longest_side", 200}}}}});
  ASSERT_EQ(out.status, "done") << out.result;
  auto changes = host.changes();
  ASSERT_EQ(changes.size(), 1u);
  const auto& c = changes[0];
  // No single path: the files travel in detail["lote"], and MemoryHost::submit writes them from
  // there.
  EXPECT_FALSE(c.file_path);
  EXPECT_EQ(c.detail["operacao"], "gravar_lote");
  ASSERT_EQ(c.detail["lote"].size(), 3u);
  EXPECT_EQ(c.after, json::array({"relatorio/fotos/a.jpg", "relatorio/fotos/b.jpg",
                                  "relatorio/fotos/c.png"}));
  // The sizes are the only borders between the joined files. If they did not add up to the
  // content, a later file would be cut at the wrong place.
  std::size_t total = 0;
  for (const auto& f : c.detail["lote"]) total += f["tamanho_bytes"].get<std::size_t>();
  EXPECT_EQ(total, c.file_content.size());
  // Each photo is scaled on its own: a is seen as 800 × 600, b as 600 × 800 because of orientation
  // 8, and c is square.
  struct Want {
    const char* name;
    int w, h;
  };
  for (const Want& want :
       {Want{"relatorio/fotos/a.jpg", 200, 150}, Want{"relatorio/fotos/b.jpg", 150, 200},
        Want{"relatorio/fotos/c.png", 200, 200}}) {
    SCOPED_TRACE(want.name);
    auto copy = host.get(want.name);
    ASSERT_TRUE(copy);
    const Picture p = decode_picture(*copy);
    EXPECT_EQ(p.width(), want.w);
    EXPECT_EQ(p.height(), want.h);
  }
  EXPECT_EQ(c.detail["params"]["fotos"].size(), 3u);
  EXPECT_NE(out.result.find("relatorio/fotos/b.jpg: cópia de fotos/b.jpg (600 × 800 px), agora "
                            "com 150 × 200 px"),
            std::string::npos)
      << out.result;

  // one photo that cannot be edited stages none of them
  host.put("fotos/ruim.jpg", "não é foto");
  // The readable photo comes first, so this also shows that work already done on a.jpg is dropped
  // when the next one fails.
  ToolOutcome bad = run({{"paths", {"fotos/a.jpg", "fotos/ruim.jpg"}},
                         {"output_dir", "outra"},
                         {"operations", {{{"op", "resize"}, {"width", 100}}}}});
  EXPECT_EQ(bad.status, "error");
  EXPECT_NE(bad.result.find("fotos/ruim.jpg não pôde ser editada"), std::string::npos);
  // Two copies headed for one name are refused, since the second would overwrite the first.
  ToolOutcome twice = run({{"paths", {"fotos/a.jpg", "fotos/a.jpg"}},
                           {"output_dir", "outra"},
                           {"operations", {{{"op", "resize"}, {"width", 100}}}}});
  EXPECT_NE(twice.result.find("duas cópias ficariam com o nome outra/a.jpg"), std::string::npos);
  // Still just the change from the first run: neither refused call submitted anything.
  EXPECT_EQ(host.changes().size(), 1u);
}

TEST_F(PhotoEdit, AHeicPhotoIsCopiedAsAJpeg) {
  const std::string heic = quadrants_as(gdImageHeifPtr);
  ASSERT_FALSE(heic.empty());
  host.put("f/IMG_1234.HEIC", heic);
  ToolOutcome out =
      run({{"path", "f/IMG_1234.HEIC"}, {"operations", {{{"op", "resize"}, {"width", 32}}}}});
  ASSERT_EQ(out.status, "done") << out.result;
  // The name is kept but the extension becomes .jpg, since HEIC is read but is not among the
  // formats photo_edit writes.
  auto copy = host.get("f/editadas/IMG_1234.jpg");
  ASSERT_TRUE(copy);
  const Picture p = decode_picture(*copy);
  EXPECT_EQ(p.width(), 32);
  EXPECT_EQ(p.height(), 16);
}

TEST_F(PhotoEdit, NothingIsStagedWhenTheCopyCannotBeMade) {
  host.put("f/ruim.jpg", "isto não é uma foto");
  host.put("f/boa.jpg", gradient_jpeg(120, 90));
  // Occupies the default target of boa.jpg, which the case without an output then runs into.
  host.put("f/editadas/boa.jpg", gradient_jpeg(10, 10));
  struct Case {
    const char* name;
    json args;
    const char* told;
  };
  // The outer braces make an array of one step; with one level fewer this would be a bare object.
  const json resize = {{{"op", "resize"}, {"width", 60}}};
  // Cases not about the target name a free output, so the existing copy cannot be what stops them.
  // The crop runs from 100 to 150 on a photo 120 wide.
  const std::vector<Case> cases = {
      {"no photo",
       {{"path", "f/ruim.jpg"}, {"output", "f/x.jpg"}, {"operations", resize}},
       "a foto f/ruim.jpg não pôde ser editada: o arquivo não é uma foto JPEG, PNG, WebP, TIFF ou "
       "HEIC. Nada foi proposto."},
      {"over the original",
       {{"path", "f/boa.jpg"}, {"output", "f/boa.jpg"}, {"operations", resize}},
       "a foto original não é alterada"},
      {"onto a file that exists", {{"path", "f/boa.jpg"}, {"operations", resize}}, "já existe"},
      {"a crop outside",
       {{"path", "f/boa.jpg"},
        {"output", "f/c.jpg"},
        {"operations", {{{"op", "crop"}, {"x", 100}, {"y", 0}, {"width", 50}, {"height", 10}}}}},
       "sai da foto"},
      {"an unknown step",
       {{"path", "f/boa.jpg"}, {"output", "f/c.jpg"}, {"operations", {{{"op", "girar"}}}}},
       "operação desconhecida"},
      {"no steps", {{"path", "f/boa.jpg"}, {"output", "f/c.jpg"}}, "informe operations"},
      {"a format it cannot write",
       {{"path", "f/boa.jpg"}, {"output", "f/c.gif"}, {"operations", resize}},
       "deve terminar em .jpg, .png ou .webp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolOutcome out = run(c.args);
    // A refusal comes back as an outcome with a reason, not as an exception out of execute.
    EXPECT_EQ(out.status, "error");
    EXPECT_NE(out.result.find(c.told), std::string::npos) << out.result;
  }
  // Checked after all cases: not even a request that would later be declined may reach submit.
  EXPECT_TRUE(host.changes().empty());
}

TEST_F(PhotoEdit, AProtectedFolderKeepsPlaceholdersOutOfThePixels) {
  host.put("f/a.jpg", gradient_jpeg(320, 240));
  // Puts the whole root under protection, while the default mask leaves text as it is; the marker
  // comes from the caption itself.
  host.protected_root = true;
  // Once drawn, a marker is pixels and can no longer be replaced as text, so it has to be stopped
  // before the caption is made.
  const json caption = {{{"op", "caption"}, {"text", "Casa de <NOME_1>"}}};
  ToolOutcome masked = run({{"path", "f/a.jpg"}, {"operations", caption}});
  EXPECT_EQ(masked.status, "error");
  EXPECT_NE(masked.result.find("marcador da proteção de dados"), std::string::npos);
  EXPECT_TRUE(host.changes().empty());
  // Same photo and same protection, but no marker: the refusal depends on the caption's text, not
  // on the folder.
  ToolOutcome plain =
      run({{"path", "f/a.jpg"}, {"operations", {{{"op", "caption"}, {"text", "Casa 3"}}}}});
  EXPECT_EQ(plain.status, "done") << plain.result;
  EXPECT_EQ(host.changes().size(), 1u);
}

}  // namespace
}  // namespace zavo::engine::detail
