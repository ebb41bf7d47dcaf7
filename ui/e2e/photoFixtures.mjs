// Test photos with EXIF for the browser suites, written by the engine's
// fixture program (libexif; libgd for the larger ones).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { repoDir } from "./support.mjs";

/** The test-photo writer built with the engine's fixtures. */
export function exifFixture() {
  const candidates = [
    process.env.ZAVO_EXIF_FIXTURE_BIN,
    join(repoDir, "build/services/cloud/engine/zavo_exif_fixture"),
  ];
  const found = candidates.filter(Boolean).find((path) => existsSync(path));
  if (!found) throw new Error("zavo_exif_fixture not found: build it or set ZAVO_EXIF_FIXTURE_BIN");
  return found;
}

// Ten photos whose names are not in the order they were taken.
export const PHOTOS = [
  ["IMG_0007.jpg", "2024:03:10 09:15:00"],
  ["IMG_0002.jpg", "2024:03:09 16:40:00"],
  ["DSC_0100.JPG", "2024:03:11 08:00:00"],
  ["IMG_0009.jpg", "2024:03:09 07:05:00"],
  ["WA0001.jpg", "2024:03:12 19:30:00"],
  ["IMG_0001.jpg", "2024:03:10 13:00:00"],
  ["DSC_0099.JPG", "2024:03:09 11:20:00"],
  ["IMG_0003.jpg", "2024:03:12 06:45:00"],
  ["IMG_0010.jpg", "2024:03:11 17:10:00"],
  ["IMG_0004.jpg", "2024:03:10 21:00:00"],
];

/** The latitude the i-th photo was taken at (the longitude is -46.6 for all). */
export const latitudeOf = (i) => -23.5 - i / 100;

/**
 * Writes the ten photos into `dir` (16 × 12 pixels, or `size` such as
 * "1600x1200"; stored turned as EXIF `orientation` says); their bytes by name.
 */
export function writePhotos(dir, { size, orientation } = {}) {
  mkdirSync(dir, { recursive: true });
  const writer = exifFixture();
  const bytes = new Map();
  PHOTOS.forEach(([name, taken], i) => {
    const path = join(dir, name);
    const sized = [
      ...(size ? [`--size=${size}`] : []),
      ...(orientation ? [`--orientation=${orientation}`] : []),
    ];
    execFileSync(writer, [...sized, path, taken, String(latitudeOf(i)), "-46.6", "Canon", "R6"]);
    bytes.set(name, readFileSync(path));
  });
  return bytes;
}

/** Writes one photo; extra options as the fixture program takes them. */
export function writePhoto(path, taken, options = []) {
  execFileSync(exifFixture(), [...options, path, taken]);
  return readFileSync(path);
}
