// Writes a test photo with EXIF for the browser suites:
// zavo_exif_fixture [--size=WxH] [--orientation=N] OUT.jpg "2024:05:01 10:00:00"
//                   [LATITUDE LONGITUDE [MAKE MODEL]]
// Without --size the photo is a 16x12 JPEG; with it, a gradient of that size.
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "photo_fixture.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  int width = 0;
  int height = 0;
  zavo::engine::testing::PhotoFacts facts;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--size=", 0) == 0) {
      const auto x = a.find('x', 7);
      if (x == std::string::npos) break;
      width = std::stoi(a.substr(7, x - 7));
      height = std::stoi(a.substr(x + 1));
    } else if (a.rfind("--orientation=", 0) == 0) {
      facts.orientation = std::stoi(a.substr(14));
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) {
    std::cerr << "uso: zavo_exif_fixture [--size=LxA] [--orientation=N] SAIDA.jpg DATA "
                 "[LATITUDE LONGITUDE [MARCA MODELO]]\n";
    return 2;
  }
  facts.taken = args[1];
  if (args.size() >= 4) {
    facts.latitude = std::stod(args[2]);
    facts.longitude = std::stod(args[3]);
  }
  if (args.size() >= 6) {
    facts.make = args[4];
    facts.model = args[5];
  }
  std::ofstream out(args[0], std::ios::binary);
  if (width > 0 && height > 0) {
    out << zavo::engine::testing::with_exif(zavo::engine::testing::gradient_jpeg(width, height),
                                            facts);
  } else {
    out << zavo::engine::testing::jpeg_with_exif(facts);
  }
  return out ? 0 : 1;
}
