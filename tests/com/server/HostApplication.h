#pragma once

// The test server on real workbooks: its application objects live in a
// process on the Linux host (tests/bridge), which answers every member with
// the LibreOffice backend; here each object is a handle, and each call goes
// over the loopback to that process and back. With DispatchBridge in front,
// a COM client under wine sees an Excel whose workbooks are real files.

#include "excel/Dispatch.h"

#include <windows.h>

#include <memory>
#include <string>

namespace comtest {

inline constexpr const char* kHostServerProgId = "Planogram.RealSpreadsheet";
inline constexpr const wchar_t* kHostServerProgIdW = L"Planogram.RealSpreadsheet";

// {12336300-8015-4372-9FC3-7FF0B6B11FB3}
inline constexpr CLSID kHostServerClsid = {
    0x12336300, 0x8015, 0x4372, {0x9f, 0xc3, 0x7f, 0xf0, 0xb6, 0xb1, 0x1f, 0xb3}};
inline constexpr const wchar_t* kHostServerClsidText = L"{12336300-8015-4372-9FC3-7FF0B6B11FB3}";

class HostConnection;

// The connection to the host that the file names ("<port> <token> ..."),
// made on the first call and again after the host was lost. Throws
// excel::DispatchError when the host cannot be reached or refuses the token.
std::shared_ptr<HostConnection> HostOf(const std::wstring& connectionFile);

// A new application object of the host: an office of its own.
excel::DispatchPtr NewHostApplication(const std::shared_ptr<HostConnection>& host);

}  // namespace comtest
