#include "platform/os/number.h"

#include <locale.h>
#include <stdlib.h>

namespace platform {

namespace {

// The C runtime's "C" locale object, freed with the module; the process locale is never
// switched.
class CLocale {
 public:
  CLocale() : locale_(_create_locale(LC_ALL, "C")) {}
  ~CLocale() {
    if (locale_ != nullptr) _free_locale(locale_);
  }
  _locale_t get() const { return locale_; }

 private:
  _locale_t locale_;
};

}  // namespace

double ParseDoubleC(const char* text) {
  if (text == nullptr) return 0.0;
  static const CLocale c_locale;
  if (c_locale.get() == nullptr) return atof(text);
  return _strtod_l(text, nullptr, c_locale.get());
}

}  // namespace platform
