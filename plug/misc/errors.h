#pragma once
// The errors the shared routines of plug/misc raise; everything else they
// handle themselves.
#include <stdexcept>

namespace plug {

class InvalidMaskError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class FileIoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class RegexError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace plug
