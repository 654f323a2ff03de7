#include "error.h"

namespace platform {

namespace {

struct KnownText {
    HRESULT code;
    const wchar_t* text;
};

constexpr HRESULT code(unsigned long value) { return static_cast<HRESULT>(value); }

// Windows' own words for them. Wine's message table has none, and a user
// shown "Unknown error 0x80020006" learns nothing.
constexpr KnownText knownTexts[] = {
    // COM's general failures.
    {code(0x80004002), L"No such interface supported"},
    {code(0x80004003), L"Invalid pointer"},
    {code(0x80004004), L"Operation aborted"},
    {code(0x8000FFFF), L"Catastrophic failure"},
    // Calls by name (DISP_E_).
    {code(0x80020001), L"Unknown interface."},
    {code(0x80020003), L"Member not found."},
    {code(0x80020004), L"Parameter not found."},
    {code(0x80020005), L"Type mismatch."},
    {code(0x80020006), L"Unknown name."},
    {code(0x80020007), L"No named arguments."},
    {code(0x80020008), L"Bad variable type."},
    {code(0x80020009), L"Exception occurred."},
    {code(0x8002000A), L"Out of present range."},
    {code(0x8002000B), L"Invalid index."},
    {code(0x8002000C), L"Unknown language."},
    {code(0x8002000D), L"Memory is locked."},
    {code(0x8002000E), L"Invalid number of parameters."},
    {code(0x8002000F), L"Parameter not optional."},
    {code(0x80020010), L"Invalid callee."},
    {code(0x80020011), L"Does not support a collection."},
    {code(0x80020012), L"Division by zero."},
    {code(0x80020013), L"Buffer too small"},
    // Loading, registering and reading type libraries (TYPE_E_).
    {code(0x80028016), L"Buffer too small."},
    {code(0x80028017), L"Field name not defined in the record."},
    {code(0x80028018), L"Old format or invalid type library."},
    {code(0x80028019), L"Old format or invalid type library."},
    {code(0x8002801C), L"Error accessing the OLE registry."},
    {code(0x8002801D), L"Library not registered."},
    {code(0x80028027), L"Bound to unknown type."},
    {code(0x80028029), L"Invalid forward reference, or reference to uncompiled type."},
    {code(0x8002802A), L"Type mismatch."},
    {code(0x8002802B), L"Element not found."},
    {code(0x8002802C), L"Ambiguous name."},
    {code(0x8002802E), L"Unknown LCID."},
    {code(0x80028CA0), L"Type mismatch."},
    {code(0x80028CA1), L"Invalid number of arguments."},
    {code(0x80028CA2), L"I/O Error."},
    {code(0x80029C4A), L"Error loading type library/DLL."},
    // Classes, their factories and their registration (CLASS_E_, REGDB_E_, CO_E_).
    {code(0x80040110), L"Class does not support aggregation (or class object is remote)"},
    {code(0x80040111), L"ClassFactory cannot supply requested class"},
    {code(0x80040112), L"Class is not licensed for use"},
    {code(0x80040150), L"Could not read key from registry"},
    {code(0x80040151), L"Could not write key to registry"},
    {code(0x80040152), L"Could not find the key in the registry"},
    {code(0x80040153), L"Invalid value for registry"},
    {code(0x80040154), L"Class not registered"},
    {code(0x80040155), L"Interface not registered"},
    {code(0x80040156), L"Threading model entry is not valid"},
    {code(0x800401F0), L"CoInitialize has not been called."},
    {code(0x800401F1), L"CoInitialize has already been called."},
    {code(0x800401F2), L"Class of object cannot be determined"},
    {code(0x800401F3), L"Invalid class string"},
    {code(0x800401F4), L"Invalid interface string"},
    {code(0x800401F8), L"DLL for class not found"},
    {code(0x800401F9), L"Error in the DLL"},
    {code(0x800401FB), L"Object is not registered"},
    {code(0x800401FC), L"Object is already registered"},
    {code(0x800401FD), L"Object is not connected to server"},
    {code(0x800401FF), L"Object has been released"},
};

}  // namespace

const wchar_t* windowsText(HRESULT code) noexcept {
    for (const KnownText& known : knownTexts)
        if (known.code == code) return known.text;
    return nullptr;
}

}  // namespace platform
