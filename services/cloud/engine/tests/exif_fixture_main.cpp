// Writes a test photo with EXIF for the browser suites:
// zavo_exif_fixture OUT.jpg "2024:05:01 10:00:00" [LATITUDE LONGITUDE [MAKE MODEL]]
#include <fstream>
#include <iostream>
#include <string>

#include "photo_fixture.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "uso: zavo_exif_fixture SAIDA.jpg DATA [LATITUDE LONGITUDE [MARCA MODELO]]\n";
    return 2;
  }
  zavo::engine::testing::PhotoFacts facts;
  facts.taken = argv[2];
  if (argc >= 5) {
    facts.latitude = std::stod(argv[3]);
    facts.longitude = std::stod(argv[4]);
  }
  if (argc >= 7) {
    facts.make = argv[5];
    facts.model = argv[6];
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << zavo::engine::testing::jpeg_with_exif(facts);
  return out ? 0 : 1;
}
