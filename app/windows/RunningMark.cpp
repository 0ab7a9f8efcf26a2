#include "app/windows/RunningMark.h"

#include <windows.h>

#include <sddl.h>

namespace app {

RunningMark::RunningMark() {
    // Everyone may wait on the mark and no more, whoever made it first: the
    // program of another user opens it too, and an installer of any account
    // can see it.
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x100001;;;WD)", SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr))
        attributes.lpSecurityDescriptor = nullptr;
    handle_ = CreateMutexExW(&attributes, kRunningMarkName, 0, SYNCHRONIZE);
    if (attributes.lpSecurityDescriptor) LocalFree(attributes.lpSecurityDescriptor);
    // Without the mark the installer still finds the program by its locked
    // file; the program itself runs on.
}

RunningMark::~RunningMark() {
    if (handle_) CloseHandle(handle_);
}

}  // namespace app
