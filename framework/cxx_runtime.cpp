// Replacements for a few entry points of the static C++ runtime, which keep
// the parts this program never needs out of the executable (well over half
// of its size otherwise). The linker takes these before it reads the
// runtime's archive, and so never brings in the objects that define them.
//
// The failure mode: the helpers below all come from one object of
// libstdc++, functexcept.o, which also defines the others (__throw_out_of_range,
// __throw_invalid_argument, __throw_runtime_error, ...). Code that calls one
// of those others (std::stoi and std::stol call two, std::map::at one) makes
// the linker bring functexcept.o in after all, and the link fails with
// "multiple definition of `std::__throw_bad_alloc()'". The remedy: replace
// that helper here too, in the same way (a framework Exception with the
// runtime's text), or leave framework_small_runtime out of that program and
// take the runtime's own (as the tests do, at three times the size).

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "decimal.h"
#include "exceptions.h"

// The handler for an exception nothing catches. The runtime's writes the
// exception's demangled type name to standard error, which a windowed
// program does not have, and so brings the demangler and a printf engine.
// A program of the framework catches every exception, of any type, where
// Windows calls its forms and around its start-up in WinMain: this is the
// last resort (an exception thrown where nothing can catch it, such as a
// noexcept function), and ends the program at once, as the runtime's does
// after printing.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {

// The runtime's text with its arguments in it, into `text` (cut short
// where it would not fit): its formats hold only %s, %zu and %lu (both
// 32-bit here) and %%, as libstdc++'s own small formatter reads them,
// without a printf engine.
static_assert(sizeof(std::size_t) == sizeof(unsigned long), "%zu and %lu are read alike");
void Format(char (&text)[256], const char* format, va_list arguments) {
  char* out = text;
  char* const last = text + sizeof text - 1;  // for the terminating zero
  char digits[10];
  for (const char* p = format; *p && out < last; ++p) {
    const char* insert = nullptr;
    const char* end = nullptr;
    if (p[0] == '%' && p[1] == 's') {
      insert = va_arg(arguments, const char*);
      ++p;
    } else if (p[0] == '%' && (p[1] == 'z' || p[1] == 'l') && p[2] == 'u') {
      const std::string_view number = Decimal(va_arg(arguments, unsigned long), digits);
      insert = number.data();
      end = number.data() + number.size();
      p += 2;
    } else {
      if (p[0] == '%' && p[1] == '%') ++p;
      *out++ = *p;
      continue;
    }
    while (out < last && (end ? insert < end : *insert != '\0')) *out++ = *insert++;
  }
  *out = '\0';
}

}  // namespace

// The errors the containers raise. The runtime's own raise the standard
// logic_error family, whose old-ABI strings bring a second implementation of
// std::string. Here the same conditions raise the same kinds where those are
// small (bad_alloc) and the framework's Exception, with the runtime's text,
// for the programming errors. (std::bad_function_call's own object defines
// its thrower, and brings nothing large.)
namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* what) { throw Exception(what); }
void __throw_logic_error(const char* what) { throw Exception(what); }
void __throw_out_of_range_fmt(const char* format, ...) {
  char text[256];
  va_list arguments;
  va_start(arguments, format);
  Format(text, format, arguments);
  va_end(arguments);
  throw Exception(text);
}
}  // namespace std
