// The user's decimal separator on Windows: the regional settings of the
// user (Control Panel, Region, Decimal symbol).
#include <windows.h>

#include "pentrel/platform/text.h"

namespace pentrel {

char DecimalSeparator() {
  wchar_t separator[8] = {};
  const int n = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
  // A separator of one character below 128 (in practice '.' or ','); '.'
  // for anything else.
  if (n == 2 && separator[0] > 0 && separator[0] < 128) return static_cast<char>(separator[0]);
  return '.';
}

}  // namespace pentrel
