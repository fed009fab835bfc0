#pragma once
// gzip data for the import's tests, made with zlib (a real gzip member each).
#include <cstdint>
#include <string>

namespace import_test {

std::string Gzip(const std::string& data);
// The bytes a gzip file unpacks to.
std::string GunzipFile(const std::string& path);
// Bytes that compress badly (a simple generator), for files worth several ranges.
std::string NoiseBytes(size_t size, uint32_t seed);

}  // namespace import_test
