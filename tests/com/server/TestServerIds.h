#pragma once

// The out-of-process test spreadsheet server: its ProgID and class, shared
// by the server and the tests that start it.

#include <windows.h>

namespace comtest {

inline constexpr const char* kTestServerProgId = "Planogram.TestSpreadsheet";
inline constexpr const wchar_t* kTestServerProgIdW = L"Planogram.TestSpreadsheet";

// {328B3A0E-119C-40D5-99A0-6560CAE8BE58}
inline constexpr CLSID kTestServerClsid = {
    0x328b3a0e, 0x119c, 0x40d5, {0x99, 0xa0, 0x65, 0x60, 0xca, 0xe8, 0xbe, 0x58}};
inline constexpr const wchar_t* kTestServerClsidText = L"{328B3A0E-119C-40D5-99A0-6560CAE8BE58}";

// The same server under a class that the resident test server does not
// serve, so that creating it makes COM start the registered executable.
inline constexpr const char* kLaunchedServerProgId = "Planogram.TestSpreadsheet.Launched";
inline constexpr const wchar_t* kLaunchedServerProgIdW = L"Planogram.TestSpreadsheet.Launched";

// {6F1E5C0A-3B7D-4C55-9E1A-2D4B8C7E9F01}
inline constexpr CLSID kLaunchedServerClsid = {
    0x6f1e5c0a, 0x3b7d, 0x4c55, {0x9e, 0x1a, 0x2d, 0x4b, 0x8c, 0x7e, 0x9f, 0x01}};
inline constexpr const wchar_t* kLaunchedServerClsidText = L"{6F1E5C0A-3B7D-4C55-9E1A-2D4B8C7E9F01}";

// The same server once more, as Excel serves its class: one application
// object per process (REGCLS_SINGLEUSE), so each object has a process of
// its own, which a test may end without touching any other test's server.
inline constexpr const char* kSingleServerProgId = "Planogram.TestSpreadsheet.Single";
inline constexpr const wchar_t* kSingleServerProgIdW = L"Planogram.TestSpreadsheet.Single";

// {A3C5E7F9-2B4D-4E6F-8A1C-3E5F7A9B1D2E}
inline constexpr CLSID kSingleServerClsid = {
    0xa3c5e7f9, 0x2b4d, 0x4e6f, {0x8a, 0x1c, 0x3e, 0x5f, 0x7a, 0x9b, 0x1d, 0x2e}};
inline constexpr const wchar_t* kSingleServerClsidText = L"{A3C5E7F9-2B4D-4E6F-8A1C-3E5F7A9B1D2E}";

}  // namespace comtest
