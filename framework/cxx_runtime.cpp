// Replacements for a few entry points of the static C++ runtime, which keep
// the parts this program never needs out of the executable (well over half
// of its size otherwise). The linker takes these before it reads the
// runtime's archive, and so never brings in the objects that define them.

#include <cstdlib>
#include <new>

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
void __throw_out_of_range_fmt(const char* format, ...) { throw Exception(format); }
}  // namespace std
