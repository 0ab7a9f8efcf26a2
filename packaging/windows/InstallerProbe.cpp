// What the installer test needs to see and do inside wine, through the same
// Windows calls that Explorer, the programs list and a user's hand use:
//
//   installer_probe resources <exe> <x.y.z> <publisher> <ico>
//       the exe's icon (every image of <ico>), version information and a
//       manifest that Windows accepts (an activation context is made of it)
//   installer_probe icon <exe> <ico>          the exe's icon is <ico>'s
//   installer_probe shortcut <lnk>            prints target|working folder|icon,index
//   installer_probe registry <key under HKLM> prints name=value of every value
//   installer_probe mark                      0 when the running program's mark exists, else 1
//   installer_probe hold-mark <seconds>       holds the mark as a running program does
//   installer_probe hold-file <file> <seconds> holds the file as Windows holds a running program's
//   installer_probe record <log> <file>       a file type's "open" for the shell to hand files
//       to: appends the file's name, as it came, as a line to <log>
//   installer_probe answer <text> <button id> [seconds]
//       waits for a message box whose text holds <text>, prints its text,
//       presses the button (1 OK, 2 Cancel, 4 Retry, 6 Yes, 7 No)
//   installer_probe press <window title> <button id> [seconds]
//       presses a button of a window whose title holds <window title>
//   installer_probe run <command line>
//       runs the command line exactly as given, ends with its exit code
//
// Texts on the command line and on output are UTF-8. Exit code 0 when
// everything asked for was found, 1 otherwise (with the reason on stderr).

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

const wchar_t kRunningMark[] = L"Global\\Planogram.Running";

std::string Utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

void Print(const std::wstring& text) {
    const std::string bytes = Utf8(text) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), stdout);
    fflush(stdout);
}

int Fail(const std::wstring& reason) {
    const std::string bytes = "installer_probe: " + Utf8(reason) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), stderr);
    return 1;
}

// --- resources -------------------------------------------------------------------

#pragma pack(push, 2)
struct IconDirEntry {  // of an .ico file
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes, offset;
};
struct GroupIconEntry {  // of an RT_GROUP_ICON resource
    BYTE width, height, colours, reserved;
    WORD planes, bits;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// The images of an .ico file by their width.
std::map<int, std::string> IconFileImages(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<int, std::string> images;
    if (data.size() < 6) return images;
    const WORD count = *reinterpret_cast<const WORD*>(data.data() + 4);
    for (WORD i = 0; i < count; ++i) {
        const size_t at = 6 + i * sizeof(IconDirEntry);
        if (at + sizeof(IconDirEntry) > data.size()) break;
        const auto* entry = reinterpret_cast<const IconDirEntry*>(data.data() + at);
        if (size_t(entry->offset) + entry->bytes > data.size()) break;
        images[entry->width ? entry->width : 256] = data.substr(entry->offset, entry->bytes);
    }
    return images;
}

std::string ResourceBytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : std::string();
}

BOOL CALLBACK FirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR result) {
    *reinterpret_cast<LPWSTR*>(result) = name;  // an id (IS_INTRESOURCE) or a name valid while loaded
    return FALSE;
}

// The images of the exe's first icon group by their width.
std::map<int, std::string> ExeIconImages(HMODULE module) {
    std::map<int, std::string> images;
    LPWSTR group = nullptr;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, FirstName, LONG_PTR(&group));
    if (!group) return images;
    const std::string directory = ResourceBytes(module, group, MAKEINTRESOURCEW(14));
    if (directory.size() < 6) return images;
    const WORD count = *reinterpret_cast<const WORD*>(directory.data() + 4);
    for (WORD i = 0; i < count && 6 + (i + 1) * sizeof(GroupIconEntry) <= directory.size(); ++i) {
        const auto* entry = reinterpret_cast<const GroupIconEntry*>(directory.data() + 6 + i * sizeof(GroupIconEntry));
        images[entry->width ? entry->width : 256] =
            ResourceBytes(module, MAKEINTRESOURCEW(entry->id), MAKEINTRESOURCEW(3) /* RT_ICON */);
    }
    return images;
}

int CheckIcon(HMODULE module, const std::wstring& icoPath) {
    const std::map<int, std::string> expected = IconFileImages(icoPath);
    if (expected.empty()) return Fail(L"no images in " + icoPath);
    const std::map<int, std::string> found = ExeIconImages(module);
    std::wstring sizes;
    for (const auto& [width, image] : found) sizes += std::to_wstring(width) + L" ";
    Print(L"icon sizes: " + sizes);
    for (const auto& [width, image] : expected) {
        const auto it = found.find(width);
        if (it == found.end()) return Fail(L"no " + std::to_wstring(width) + L" px image in the icon");
        if (it->second != image) return Fail(L"the " + std::to_wstring(width) + L" px image is not the program's");
    }
    return 0;
}

std::wstring VersionString(const std::vector<BYTE>& block, const std::wstring& name) {
    struct Translation {
        WORD language, codePage;
    }* translation = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &size) ||
        size < sizeof(Translation))
        return {};
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->codePage, name.c_str());
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size) || !value) return {};
    return value;
}

int Resources(const std::wstring& exe, const std::wstring& version, const std::wstring& publisher,
              const std::wstring& ico) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return Fail(L"cannot load " + exe);
    if (CheckIcon(module, ico) != 0) return 1;

    DWORD ignored = 0;
    std::vector<BYTE> block(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    if (block.empty() || !GetFileVersionInfoW(exe.c_str(), 0, DWORD(block.size()), block.data()))
        return Fail(L"no version information");
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) || !fixed)
        return Fail(L"no fixed version information");
    wchar_t numbers[64];
    swprintf(numbers, 64, L"%u.%u.%u.%u", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
             HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS));
    Print(L"file version: " + std::wstring(numbers));
    if (std::wstring(numbers) != version + L".0") return Fail(L"the file version is not " + version);
    const std::pair<const wchar_t*, std::wstring> strings[] = {
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"ProductName", L"Планограмма"},
        {L"CompanyName", publisher},
        {L"OriginalFilename", L"planogram.exe"},
    };
    for (const auto& [name, expected] : strings) {
        const std::wstring value = VersionString(block, name);
        Print(std::wstring(name) + L": " + value);
        if (value != expected) return Fail(std::wstring(name) + L" is not " + expected);
    }

    const std::string manifest = ResourceBytes(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    FreeLibrary(module);
    if (manifest.empty()) return Fail(L"no manifest");
    const char* required[] = {
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
        ">PerMonitorV2<",
        "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
        "level=\"asInvoker\"",
    };
    for (const char* text : required) {
        if (manifest.find(text) == std::string::npos)
            return Fail(L"the manifest lacks " + std::wstring(text, text + strlen(text)));
    }
    // The loader's own reading of it: a manifest it rejects stops the program
    // from starting at all.
    ACTCTXW context{};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = exe.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE activation = CreateActCtxW(&context);
    if (activation == INVALID_HANDLE_VALUE)
        return Fail(L"Windows rejects the manifest (error " + std::to_wstring(GetLastError()) + L")");
    ReleaseActCtx(activation);
    Print(L"manifest: accepted, " + std::to_wstring(manifest.size()) + L" bytes");
    return 0;
}

int Icon(const std::wstring& exe, const std::wstring& ico) {
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return Fail(L"cannot load " + exe);
    const int result = CheckIcon(module, ico);
    FreeLibrary(module);
    return result;
}

// --- shortcut and registry ----------------------------------------------------------

int Shortcut(const std::wstring& path) {
    CoInitialize(nullptr);
    IShellLinkW* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
        return Fail(L"no shell link object");
    IPersistFile* file = nullptr;
    link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (!file || FAILED(file->Load(path.c_str(), STGM_READ))) return Fail(L"cannot read " + path);
    wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"", icon[MAX_PATH] = L"";
    int index = 0;
    link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->GetWorkingDirectory(folder, MAX_PATH);
    link->GetIconLocation(icon, MAX_PATH, &index);
    Print(std::wstring(target) + L"|" + folder + L"|" + icon + L"," + std::to_wstring(index));
    file->Release();
    link->Release();
    return 0;
}

int Registry(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &handle) != ERROR_SUCCESS)
        return Fail(L"no key HKLM\\" + key);
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameSize = 256, type = 0, bytes = 0;
        BYTE data[4096];
        bytes = sizeof(data) - 2;
        if (RegEnumValueW(handle, i, name, &nameSize, nullptr, &type, data, &bytes) != ERROR_SUCCESS) break;
        std::wstring value;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            data[bytes] = data[bytes + 1] = 0;
            value = reinterpret_cast<const wchar_t*>(data);
        } else if (type == REG_DWORD) {
            value = std::to_wstring(*reinterpret_cast<const DWORD*>(data));
        }
        Print(std::wstring(name) + L"=" + value);
    }
    RegCloseKey(handle);
    return 0;
}

// --- the running program's mark -------------------------------------------------------

int Mark() {
    HANDLE mark = OpenMutexW(SYNCHRONIZE, FALSE, kRunningMark);
    if (mark) CloseHandle(mark);
    return mark || GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
}

int HoldMark(int seconds) {
    HANDLE mark = CreateMutexW(nullptr, FALSE, kRunningMark);
    if (!mark) return Fail(L"cannot make the mark");
    Print(L"holding");
    Sleep(DWORD(seconds) * 1000);
    CloseHandle(mark);
    return 0;
}

// Holds a file as Windows holds a running program's: others may read it,
// nobody may write it.
int HoldFile(const std::wstring& path, int seconds) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail(L"cannot open " + path);
    Print(L"holding");
    Sleep(DWORD(seconds) * 1000);
    CloseHandle(file);
    return 0;
}

int Record(const std::wstring& log, const std::wstring& file) {
    FILE* out = _wfopen(log.c_str(), L"ab");
    if (!out) return Fail(L"cannot write " + log);
    const std::string line = Utf8(file) + "\n";
    const bool written = fwrite(line.data(), 1, line.size(), out) == line.size();
    return fclose(out) == 0 && written ? 0 : Fail(L"cannot write " + log);
}

// --- windows and their buttons ----------------------------------------------------------

std::wstring WindowText(HWND window) {
    wchar_t text[2048] = L"";
    // WM_GETTEXT crosses processes where GetWindowText would not for controls.
    SendMessageTimeoutW(window, WM_GETTEXT, 2048, LPARAM(text), SMTO_ABORTIFHUNG, 2000, nullptr);
    return text;
}

struct Search {
    std::wstring wanted;
    bool byTitle = false;
    HWND found = nullptr;
    std::wstring text;
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM data) {
    wchar_t kind[64] = L"";
    GetClassNameW(child, kind, 64);
    if (lstrcmpiW(kind, L"Static") == 0) reinterpret_cast<std::wstring*>(data)->append(WindowText(child));
    return TRUE;
}

BOOL CALLBACK FindWanted(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window)) return TRUE;
    std::wstring text;
    if (search->byTitle) {
        text = WindowText(window);
    } else {
        wchar_t kind[64] = L"";
        GetClassNameW(window, kind, 64);
        if (lstrcmpW(kind, L"#32770") != 0) return TRUE;
        EnumChildWindows(window, CollectStatic, LPARAM(&text));
    }
    if (text.find(search->wanted) == std::wstring::npos) return TRUE;
    search->found = window;
    search->text = text;
    return FALSE;
}

int Press(const std::wstring& wanted, bool byTitle, int button, int seconds) {
    Search search;
    search.wanted = wanted;
    search.byTitle = byTitle;
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(seconds) * 1000;
    while (!search.found) {
        EnumWindows(FindWanted, LPARAM(&search));
        if (search.found) break;
        if (GetTickCount64() > deadline) return Fail(L"no window with \"" + wanted + L"\"");
        Sleep(100);
    }
    Print(search.text);
    // A button that is disabled (an installer at work) is waited for.
    HWND control = nullptr;
    while (!(control = GetDlgItem(search.found, button)) || !IsWindowEnabled(control)) {
        if (GetTickCount64() > deadline) return Fail(L"no enabled button " + std::to_wstring(button));
        Sleep(100);
    }
    // Pressed as a click would press it: the dialog gets the button's command.
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(control));
    return 0;
}

// --- a command line as given ----------------------------------------------------------

// Wine quotes every argument that holds a blank when it starts a program, and
// NSIS takes "_?=<folder>" only unquoted at the end of its command line.
int Run(const std::wstring& commandLine) {
    std::wstring line = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return Fail(L"cannot start " + commandLine);
    CloseHandle(process.hThread);
    DWORD code = 124;
    if (WaitForSingleObject(process.hProcess, 300000) == WAIT_OBJECT_0) GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return int(code);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Lines end in LF alone, as the shell that reads them expects.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    const std::wstring command = args.empty() ? L"" : args[0];
    const auto seconds = [&](size_t at, int fallback) { return args.size() > at ? _wtoi(args[at].c_str()) : fallback; };
    if (command == L"resources" && args.size() == 5) return Resources(args[1], args[2], args[3], args[4]);
    if (command == L"icon" && args.size() == 3) return Icon(args[1], args[2]);
    if (command == L"shortcut" && args.size() == 2) return Shortcut(args[1]);
    if (command == L"registry" && args.size() == 2) return Registry(args[1]);
    if (command == L"run" && args.size() == 2) return Run(args[1]);
    if (command == L"mark" && args.size() == 1) return Mark();
    if (command == L"hold-mark" && args.size() == 2) return HoldMark(seconds(1, 0));
    if (command == L"hold-file" && args.size() == 3) return HoldFile(args[1], seconds(2, 0));
    if (command == L"record" && args.size() == 3) return Record(args[1], args[2]);
    if (command == L"answer" && args.size() >= 3) return Press(args[1], false, _wtoi(args[2].c_str()), seconds(3, 60));
    if (command == L"press" && args.size() >= 3) return Press(args[1], true, _wtoi(args[2].c_str()), seconds(3, 60));
    return Fail(L"usage: see the top of InstallerProbe.cpp");
}
