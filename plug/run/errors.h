#pragma once
// The errors the shared routines raise (the mask language, the password
// scrambling, files, regular expressions); everything else they handle
// themselves. Beside the run contract (run.h): what every subsystem may throw
// and catch.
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
