// EFHC.com: the console twin of EFHC.exe. cmd and PowerShell wait for a
// console program and take its exit status, while a GUI program returns the
// prompt at once; and a console program started from Explorer opens a console
// window before its first line runs. So the .exe stays a GUI program and this
// twin, which cmd picks first for "EFHC" (.COM comes before .EXE in PATHEXT),
// starts the .exe beside it on its own standard handles and waits for it.
#include <windows.h>

#include <cwchar>

namespace {

HANDLE child_process = nullptr;
constexpr DWORD exit_interrupted = 130;  // as the program's own Ctrl+C
constexpr DWORD longest_path = 32768;    // Windows' own bound on a path

// Plain Win32 and the C library only, no C++ library: the twin stays a few KB.
void write_error(const wchar_t* name, const wchar_t* text, const wchar_t* detail, DWORD error) {
    wchar_t line[longest_path + 128];
    std::swprintf(line, sizeof line / sizeof line[0], L"%ls: %ls%ls (error %lu)\r\n", name, text, detail,
                  static_cast<unsigned long>(error));
    char bytes[sizeof line];
    const int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes, sizeof bytes, nullptr, nullptr);
    DWORD written = 0;
    if (length > 1) WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, static_cast<DWORD>(length - 1), &written, nullptr);
}

// The command line after the program's own name, as CommandLineToArgvW reads that first word.
const wchar_t* arguments_after_name(const wchar_t* line) {
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    return line;
}

// Ctrl+C reaches the console's processes, not the window's program: it ends that at once, as its own Ctrl+C would.
BOOL WINAPI on_console_event(DWORD) {
    if (child_process) TerminateProcess(child_process, exit_interrupted);
    return TRUE;
}

void let_children_inherit(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

wchar_t program[longest_path];
wchar_t command[2 * longest_path + 4];

}  // namespace

int wmain() {
    // The whole path, however long (GetModuleFileNameW cuts one that does not fit: a long enough buffer).
    const DWORD length = GetModuleFileNameW(nullptr, program, longest_path);
    wchar_t* dot = std::wcsrchr(program, L'.');
    wchar_t* slash = std::wcsrchr(program, L'\\');
    if (length == 0 || length >= longest_path || !dot || (slash && dot < slash)) {
        write_error(L"console twin", L"cannot find this program's own path", L"", GetLastError());
        return 1;
    }
    // Its name for the one error line: "EFHC" of "...\\EFHC.com".
    const wchar_t* base = slash ? slash + 1 : program;
    wchar_t name[64] = {};
    const std::size_t name_length = static_cast<std::size_t>(dot - base);
    std::wcsncpy(name, base, name_length < 63 ? name_length : 63);
    std::wcscpy(dot, L".exe");
    std::swprintf(command, sizeof command / sizeof command[0], L"\"%ls\"%ls", program,
                  arguments_after_name(GetCommandLineW()));

    let_children_inherit(STD_INPUT_HANDLE);
    let_children_inherit(STD_OUTPUT_HANDLE);
    let_children_inherit(STD_ERROR_HANDLE);
    STARTUPINFOW start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    // The program turns on the console's colours; the console is left as it was found.
    DWORD output_mode = 0;
    const bool console_output = GetConsoleMode(start.hStdOutput, &output_mode);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &started)) {
        write_error(name, L"cannot start ", program, GetLastError());
        return 1;
    }
    child_process = started.hProcess;
    CloseHandle(started.hThread);
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(started.hProcess, &status);
    if (console_output) SetConsoleMode(start.hStdOutput, output_mode);
    return static_cast<int>(status);
}
