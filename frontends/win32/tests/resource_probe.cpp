// Reads a program's resources as Windows does, for tests/win32_e2e.py:
//   resource_probe icon FILE SIZE [ID]  icon ID (default 1) drawn by LoadImage and DrawIconEx
//                                    on black, SIZE rows of RGB bytes in hex
//   resource_probe string FILE ID    string resource ID
//   resource_probe version FILE KEY  the version resource's KEY (US English, Unicode)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

void print_utf8(const wchar_t* text, int length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), bytes, nullptr, nullptr);
    std::printf("%s\n", out.c_str());
}

int draw_icon(HMODULE module, int size, int id) {
    const HICON icon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
    if (!icon) return 1;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!dc || !bitmap) return 1;
    SelectObject(dc, bitmap);
    const RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    if (!DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL)) return 1;
    GdiFlush();
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const unsigned char* p = pixels + (static_cast<std::size_t>(y) * size + x) * 4;  // B G R x
            std::printf("%02x%02x%02x", p[2], p[1], p[0]);
        }
        std::printf("\n");
    }
    return 0;
}

int version_value(const wchar_t* file, const wchar_t* key) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) return 1;
    std::vector<unsigned char> data(size);
    if (!GetFileVersionInfoW(file, 0, size, data.data())) return 1;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return 1;
    print_utf8(value, static_cast<int>(std::wcslen(value)));
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 4 && !(argc == 5 && std::wstring(argv[1]) == L"icon")) return 2;
    const std::wstring what = argv[1];
    if (what == L"version") return version_value(argv[2], argv[3]);
    const HMODULE module = LoadLibraryExW(argv[2], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return 1;
    if (what == L"icon")
        return draw_icon(module, std::wcstol(argv[3], nullptr, 10), argc == 5 ? std::wcstol(argv[4], nullptr, 10) : 1);
    if (what == L"string") {
        const wchar_t* text = nullptr;
        const int length = LoadStringW(module, static_cast<UINT>(std::wcstol(argv[3], nullptr, 10)),
                                       reinterpret_cast<wchar_t*>(&text), 0);
        if (length <= 0) return 1;
        print_utf8(text, length);
        return 0;
    }
    return 2;
}
