// bench_wine_walk FOLDER: a bare walk of a folder tree by the system's own
// calls (FindFirstFileExW with the basic information and large fetches, each
// folder once), printing how many files it met: the floor of any walk of the
// same tree by a Windows program under the same Wine (bench/wine).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_wine_walk FOLDER\n", stderr);
        return 2;
    }
    std::vector<std::wstring> folders{argv[1]};
    long long files = 0;
    while (!folders.empty()) {
        std::wstring folder = std::move(folders.back());
        folders.pop_back();
        if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
        WIN32_FIND_DATAW d;
        HANDLE h = FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &d,
                                    FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const std::wstring name = d.cFileName;
            if (name == L"." || name == L"..") continue;
            if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                folders.push_back(folder + name);
            else
                ++files;
        } while (FindNextFileW(h, &d));
        FindClose(h);
    }
    std::printf("files: %lld\n", files);
    return 0;
}
