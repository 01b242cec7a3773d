// What differs between compilers: the address a function returns to, and
// the readable name of a type. GCC and Clang (mingw included) and MSVC.
#pragma once

#include <string>
#include <typeinfo>

#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#define RURIVE_NOINLINE __declspec(noinline)
#define RURIVE_RETURN_ADDRESS() _ReturnAddress()
#else
#define RURIVE_NOINLINE [[gnu::noinline]]
#define RURIVE_RETURN_ADDRESS() __builtin_return_address(0)
#endif

// The type's name as written in the source, namespaces included.
std::string TypeName(const std::type_info& Type);
