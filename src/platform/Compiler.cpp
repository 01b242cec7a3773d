#include "Compiler.h"

#include <cstdlib>
#include <memory>

#if defined(_MSC_VER) && !defined(__clang__)
std::string TypeName(const std::type_info& Type)
{
    // MSVC's names are readable already, prefixed with their kind.
    std::string name = Type.name();
    for (const char* kind : {"class ", "struct "})
        if (name.rfind(kind, 0) == 0)
            name.erase(0, std::char_traits<char>::length(kind));
    return name;
}
#else
#include <cxxabi.h>
std::string TypeName(const std::type_info& Type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> demangled(
        abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && demangled ? demangled.get() : Type.name();
}
#endif
