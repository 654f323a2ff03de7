// lane_desktop: holds a test lane's desktop open for as long as the lane
// runs (tools/wine-lane.sh starts it with the lane; the lane's wineserver
// ends it). Wine closes a desktop a second after the last program on it
// ends, and the next program starts the desktop's process anew. That
// process keeps the output of the program that started it, which ctest
// waits on until the desktop closes again, and a program that starts while
// the old desktop is closing can see its windows vanish. Held open, the
// desktop and its process belong to the lane, not to any test.
// Prints "ready" once the desktop is there.

#include <windows.h>

#include <cstdio>

int wmain() {
    // The desktop window is made, by the desktop's process, on first asking.
    if (GetDesktopWindow() == nullptr) {
        std::fputs("lane_desktop: the desktop has no window\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    for (;;) Sleep(INFINITE);
}
