// The user's decimal separator on POSIX systems: the LC_NUMERIC locale of
// the environment.
#include <langinfo.h>
#include <locale.h>

#include "pentrel/platform/text.h"

namespace pentrel {

char DecimalSeparator() {
  locale_t numeric = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (numeric == static_cast<locale_t>(nullptr)) return '.';
  const char* radix = nl_langinfo_l(RADIXCHAR, numeric);
  const char separator =
      (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') ? radix[0] : '.';
  freelocale(numeric);
  return separator;
}

}  // namespace pentrel
