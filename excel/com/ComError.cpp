/*
 * Turns failed COM calls into ComError exceptions with readable text. A plain HRESULT becomes its
 * hex code plus the system's message; a server exception's EXCEPINFO gives up its strings and is
 * reduced to one HRESULT and one message, with the hex text as fallback when the server described
 * nothing.
 */
#include "ComError.h"

#include "ComHandles.h"

#include <cstdio>

namespace excel::com {

std::string HResultText(HRESULT hr) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    std::string text = code;

    wchar_t* buffer = nullptr;
    // No insert arguments are passed, so placeholders such as %1 must stay in the text unexpanded.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length > 0 && buffer) {
        std::wstring_view message(buffer, length);
        while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' '))
            message.remove_suffix(1);
        if (!message.empty()) text += " " + WideToUtf8(message);
    }
    // The system allocated this buffer, so it goes back through LocalFree.
    if (buffer) LocalFree(buffer);
    return text;
}

// Success codes other than S_OK, such as S_FALSE, pass without a throw.
void ThrowIfFailed(HRESULT hr, std::string_view what) {
    if (FAILED(hr)) throw ComError(hr, std::string(what) + ": " + HResultText(hr));
}

namespace {
// An EXCEPINFO may carry a 16-bit wCode instead of an scode; it maps into
// the range that COM reserves for it.
HRESULT CodeOf(const EXCEPINFO& info) {
    if (info.scode != 0) return info.scode;
    if (info.wCode == 0) return DISP_E_EXCEPTION;
    constexpr HRESULT first = static_cast<HRESULT>(0x80040200L);
    constexpr HRESULT last = static_cast<HRESULT>(0x8004FFFFL);
    // wCode 1004 (0x3EC) gives 0x800405EC; from 0xFE00 on the sum would pass 0x8004FFFF, so it is
    // capped there.
    return info.wCode >= 0xFE00 ? last : first + info.wCode;
}
}  // namespace

ComError ExceptionError(EXCEPINFO& info, std::string_view member) {
    // A server may postpone filling in the strings and codes, so this must run before any field is
    // read.
    if (info.pfnDeferredFillIn) {
        info.pfnDeferredFillIn(&info);
        info.pfnDeferredFillIn = nullptr;
    }
    Bstr source, description, helpFile;
    *source.put() = info.bstrSource;
    *description.put() = info.bstrDescription;
    *helpFile.put() = info.bstrHelpFile;
    // The Bstr holders own the strings now; without the nulls the caller's ExcepInfoHolder would
    // free them again.
    info.bstrSource = info.bstrDescription = info.bstrHelpFile = nullptr;

    const HRESULT hr = CodeOf(info);
    std::string message = BstrToUtf8(description.get());
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (message.empty()) {
        message = "\"" + std::string(member) + "\" failed: " + HResultText(hr);
        const std::string from = BstrToUtf8(source.get());
        if (!from.empty()) message += " (" + from + ")";
    }
    return ComError(hr, message);
}

}  // namespace excel::com
