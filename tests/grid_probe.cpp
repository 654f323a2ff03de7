// grid_probe FILE STEP,ROW,DY...: the colour (RRGGBB) of each point of the
// running light's grid in a PNG of the plug-in's window, one a line, for a
// test that is a shell script and has no PNG decoder of its own.

#include "png_image.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: grid_probe FILE STEP,ROW,DY...\n", stderr);
        return 2;
    }
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 0;
    {
        const testing_support::PngImage image(argv[1]);
        if (!image.valid()) {
            std::fwprintf(stderr, L"grid_probe: %ls is no PNG the system can read\n", argv[1]);
            status = 1;
        }
        for (int i = 2; status == 0 && i < argc; ++i) {
            int step = 0, row = 0, dy = 0;
            if (std::swscanf(argv[i], L"%d,%d,%d", &step, &row, &dy) != 3) {
                std::fwprintf(stderr, L"grid_probe: \"%ls\" is no STEP,ROW,DY\n", argv[i]);
                status = 2;
                break;
            }
            const COLORREF colour = testing_support::gridCell(image, step, row, dy);
            std::printf("%02X%02X%02X\n", GetRValue(colour), GetGValue(colour), GetBValue(colour));
        }
    }
    CoUninitialize();
    return status;
}
