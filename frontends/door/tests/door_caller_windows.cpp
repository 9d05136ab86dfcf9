// The test's stand-in for a Windows board and its caller (tools/check_windows.sh):
// a loopback TCP connection, the board's end made inheritable and named in a
// DOOR32.SYS (comm type 2), the door started on it as Mystic and Synchronet
// for Windows start one, and the caller's end read and written here.
// usage: door_caller PROGRAM.exe FOLDER key|hang-up|bad
//   key: the picture's CP437 bytes arrive (ESC[0m ESC[H ESC[2J first, no
//        0xFF); telnet commands and a NAWS report are no keys; a key brings
//        the credit, another ends it with exit 0 and the way out sent.
//   hang-up: a caller who reads nothing for 2 s (the smallest socket
//        buffers, no line speed): the door neither ends nor grows; then the caller
//        closing ends it (exit 129) with nothing on stderr or stdout;
//        prints how long that took.
//   bad: comm type 0, a handle that is no socket and a short drop file
//        each end with exit 2, one line on stderr and nothing sent.
// Prints one line of what it saw; exit 0 when all held.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int wait_s = 30;  // the bound on every wait

std::string folder;

std::string received;  // all the caller was sent, kept for a look when a check fails

[[noreturn]] void fail(const std::string& what) {
    std::ofstream(folder + "\\received.bin", std::ios::binary) << received;
    std::fprintf(stderr, "door_caller: %s (what the caller got: received.bin)\n", what.c_str());
    std::exit(1);
}

void check(bool condition, const std::string& what) {
    if (!condition) fail(what);
}

double now_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct line {
    SOCKET caller = INVALID_SOCKET, board = INVALID_SOCKET;
};

// Small buffers make a caller who reads nothing stall the door's writes at once.
line connect_loopback(int buffer_bytes = 0) {
    const SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    check(listening != INVALID_SOCKET, "no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot bind 127.0.0.1");
    check(listen(listening, 1) == 0, "cannot listen");
    int length = sizeof address;
    getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length);
    line l;
    l.caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (buffer_bytes)
        setsockopt(l.caller, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&buffer_bytes), sizeof buffer_bytes);
    check(connect(l.caller, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0, "cannot connect");
    l.board = accept(listening, nullptr, nullptr);
    check(l.board != INVALID_SOCKET, "cannot accept");
    if (buffer_bytes)
        setsockopt(l.board, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&buffer_bytes), sizeof buffer_bytes);
    closesocket(listening);
    // Only the board's end goes to the door: the caller's hang-up must be the last close of its end.
    SetHandleInformation(reinterpret_cast<HANDLE>(l.caller), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(reinterpret_cast<HANDLE>(l.board), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return l;
}

std::string write_door32(const std::string& comm, const std::string& handle, int lines = 11) {
    const std::string values[] = {comm, handle, "115200", "EFHC test board", "1", "Sysop", "Sysop", "255", "30", "1", "1"};
    const std::string path = folder + "\\door32.sys";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < lines; ++i) out << values[i] << "\r\n";
    return path;
}

HANDLE inheritable_file(const std::string& name) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE h = CreateFileA((folder + "\\" + name).c_str(), GENERIC_WRITE | GENERIC_READ, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    check(h != INVALID_HANDLE_VALUE, "cannot make " + name);
    return h;
}

std::string contents(const std::string& name) {
    std::ifstream in(folder + "\\" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct door {
    PROCESS_INFORMATION process{};
    HANDLE out = nullptr, err = nullptr;
};

door start_door(const std::string& program, const std::string& drop_file, const std::string& more = "") {
    door d;
    d.out = inheritable_file("door.out");
    d.err = inheritable_file("door.err");
    STARTUPINFOA start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nullptr;
    start.hStdOutput = d.out;
    start.hStdError = d.err;
    std::string command = "\"" + program + "\" --door \"" + drop_file + "\" --seed 1" + more;
    check(CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                         &d.process),
          "cannot start " + program);
    CloseHandle(d.process.hThread);
    return d;
}

double door_cpu_s = 0;  // the last door's, user and kernel

// The door's exit status, once it has ended within wait_ms; -1 while it runs on.
long ended(const door& d, DWORD wait_ms) {
    if (WaitForSingleObject(d.process.hProcess, wait_ms) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    GetExitCodeProcess(d.process.hProcess, &status);
    FILETIME created, exited, kernel, user;
    if (GetProcessTimes(d.process.hProcess, &created, &exited, &kernel, &user)) {
        const auto s = [](FILETIME t) { return ((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7; };
        door_cpu_s = s(kernel) + s(user);
    }
    CloseHandle(d.out);
    CloseHandle(d.err);
    return static_cast<long>(status);
}

// What the caller receives within wait_ms; false once the door closed its end.
bool receive(SOCKET s, std::string& into, int wait_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{wait_ms / 1000, (wait_ms % 1000) * 1000};
    if (select(0, &set, nullptr, nullptr, &wait) <= 0) return true;
    char bytes[65536];
    const int n = recv(s, bytes, sizeof bytes, 0);
    if (n <= 0) return false;
    into.append(bytes, static_cast<std::size_t>(n));
    received.append(bytes, static_cast<std::size_t>(n));
    return true;
}

std::size_t picture_bytes(const std::string& s) {
    std::size_t n = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0xDB || b == 0xDC || b == 0xDF || (b >= 0xB0 && b <= 0xB2)) ++n;
    }
    return n;
}

void send_all(SOCKET s, const std::string& bytes) {
    check(send(s, bytes.data(), static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size()), "cannot send");
}

// The picture arriving, telnet's opening sent in: the caller's end, the bytes so far.
std::string picture_arrives(const line& l, const door& d, bool watch_keys = true) {
    // What a client says first: WILL NAWS, WILL TERMINAL-TYPE, DO ECHO, DO SUPPRESS-GO-AHEAD, then the size.
    static const char opening[] =
        "\xff\xfb\x1f\xff\xfb\x18\xff\xfd\x01\xff\xfd\x03"
        "\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0\xff\xfa\x18\x00"
        "ANSI\xff\xf0";
    send_all(l.caller, std::string(opening, sizeof opening - 1));
    std::string got;
    const double deadline = now_s() + wait_s;
    while (picture_bytes(got) < 20 && now_s() < deadline) check(receive(l.caller, got, 100), "the door closed the socket");
    check(got.rfind("\x1b[0m\x1b[H\x1b[2J", 0) == 0, "the door starts with " + got.substr(0, 12));
    check(picture_bytes(got) >= 20, "no blocks over the socket");
    if (!watch_keys) return got;
    // We negotiate nothing, and the negotiation was no key: no credit, still running.
    const double look_until = now_s() + 1.5;
    while (now_s() < look_until) receive(l.caller, got, 100);
    check(ended(d, 0) < 0, "the door ended on telnet commands");
    check(got.find("Seeya") == std::string::npos, "telnet commands taken for a key");
    check(got.find('\xff') == std::string::npos, "an IAC byte sent to the caller");
    return got;
}

void check_key(const std::string& program) {
    const line l = connect_loopback();
    const door d = start_door(program, write_door32("2", std::to_string(l.board)));
    closesocket(l.board);
    std::string got = picture_arrives(l, d);
    send_all(l.caller, "x");
    double deadline = now_s() + wait_s;
    while (got.find("Seeya") == std::string::npos && now_s() < deadline) receive(l.caller, got, 100);
    check(got.find("Seeya") != std::string::npos, "no credit after a key");
    send_all(l.caller, "x");
    long status = -1;
    deadline = now_s() + wait_s;
    while ((status = ended(d, 50)) < 0 && now_s() < deadline) receive(l.caller, got, 0);
    while (receive(l.caller, got, 100) && got.size() < (1u << 24)) {
    }
    check(status == 0, "exit " + std::to_string(status) + " after the keys, expected 0");
    const std::string way_out = got.substr(got.rfind("Seeya"));
    check(way_out.find("\x1b[0m") != std::string::npos && way_out.find("\x1b[?25h") != std::string::npos &&
              way_out.find("\x1b[?7h") != std::string::npos,
          "no ESC[0m, cursor shown and autowrap on after the credit");
    check(got.find('\xff') == std::string::npos, "an IAC byte sent to the caller");
    check(contents("door.err").empty(), "the door wrote to stderr: " + contents("door.err"));
    std::printf("door_caller: key: %zu bytes, the picture, the credit on a key, exit 0 on another (%.2f s of CPU)\n",
                got.size(), door_cpu_s);
}

std::size_t private_bytes(const door& d) {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    K32GetProcessMemoryInfo(d.process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    return memory.WorkingSetSize;
}

void check_hang_up(const std::string& program) {
    // The smallest buffers: the first screen alone is more than they hold, so the door's writes stall at once.
    const line l = connect_loopback(1);
    const door d = start_door(program, write_door32("2", std::to_string(l.board)), " --door-bps 0");
    closesocket(l.board);
    // The caller reads nothing: the first half's most working set against the second's.
    std::size_t first_most = 0, second_most = 0;
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (i < 10 ? first_most : second_most) = std::max(i < 10 ? first_most : second_most, private_bytes(d));
    }
    check(ended(d, 0) < 0, "stalled: the door ended");
    u_long unread_bytes = 0;
    ioctlsocket(l.caller, FIONREAD, &unread_bytes);
    check(unread_bytes > 0, "stalled: nothing sent");
    check(second_most <= first_most + 1024 * 1024, "stalled: the door grew from " + std::to_string(first_most >> 10) +
                                                       " to " + std::to_string(second_most >> 10) + " KB");
    const double hung_up_at = now_s();
    closesocket(l.caller);
    const long status = ended(d, wait_s * 1000);
    const double took_s = now_s() - hung_up_at;
    check(status == 129, "exit " + std::to_string(status) + " after the hang-up, expected 129");
    check(contents("door.err").empty(), "the door wrote to stderr: " + contents("door.err"));
    check(contents("door.out").empty(), "the door wrote to stdout in place of the socket");
    std::printf("door_caller: hang-up: stalled 2 s (%lu bytes unread) at %zu KB, then exit 129 %.2f s after the "
                "caller closed, stderr empty (%.2f s of CPU)\n",
                static_cast<unsigned long>(unread_bytes), second_most >> 10, took_s, door_cpu_s);
}

void check_bad(const std::string& program) {
    const line l = connect_loopback();
    const HANDLE not_a_socket = inheritable_file("not-a-socket");
    const std::string board = std::to_string(l.board);
    const std::string file = std::to_string(reinterpret_cast<std::uintptr_t>(not_a_socket));
    const struct {
        const char* what;
        std::string comm, handle;
        int lines;
        const char* said;
    } cases[] = {
        {"comm type 0", "0", "0", 11, "comm type 2"},
        {"a file for a socket", "2", file, 11, "not an open socket"},
        {"a short drop file", "2", board, 5, "lines"},
    };
    for (const auto& c : cases) {
        const std::string path = write_door32(c.comm, c.handle, c.lines);
        const door d = start_door(program, path);
        const long status = ended(d, wait_s * 1000);
        check(status == 2, std::string(c.what) + ": exit " + std::to_string(status) + ", expected 2");
        const std::string error = contents("door.err");
        check(error.find(c.said) != std::string::npos && error.find('\n') + 1 == error.size(),
              std::string(c.what) + ": stderr said " + error);
        std::string sent;
        check(receive(l.caller, sent, 0) && sent.empty(), std::string(c.what) + ": bytes sent to the caller");
    }
    std::printf("door_caller: bad drop files: comm type 0, a file for a socket, 5 lines: exit 2, one line, nothing sent\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: door_caller PROGRAM.exe FOLDER key|hang-up|bad");
    WSADATA data{};
    check(WSAStartup(MAKEWORD(2, 2), &data) == 0, "no Winsock");
    folder = argv[2];
    const std::string mode = argv[3];
    if (mode == "key")
        check_key(argv[1]);
    else if (mode == "hang-up")
        check_hang_up(argv[1]);
    else if (mode == "bad")
        check_bad(argv[1]);
    else
        fail("no mode " + mode);
    return 0;
}
