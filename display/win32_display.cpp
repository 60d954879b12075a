// The Win32 window: the frame's pixels are already what a 32-bit device-independent bitmap
// holds (blue, green, red, unused), so GDI copies them straight from the frame, only the rows
// that changed, enlarged by a whole factor with nearest-neighbour stretching where the window
// is larger, centred on black. Frames are paced by the platform's clock, 60 a second.
//
// Each frame reaches the window in one copy, from the frame itself, which the timeline does not
// write again before the copy is done (GdiFlush): nothing here can show a frame half drawn over
// the one before. Under wine the window's picture reaches the X server from a surface of wine's
// own, which wine copies out apart from the program's calls; a frame seen half over the last
// there (as in one window state of a few thousand) is wine's.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "display/changed_rows.h"
#include "display/display.h"
#include "platform/platform.h"

namespace {

constexpr wchar_t windowClass[] = L"invitation";
constexpr char cannotOpenLine[] = "The window cannot be opened.\n";
// The icon's number in the program's resources.
constexpr int programIcon = 1;

struct DisplayState {
    HWND window = nullptr;
    bool fullscreen = false;
    int imageWidth = 0;
    int imageHeight = 0;
    int largestFactor = 1;
    FramePlacement placement;
    int windowWidth = 0;
    int windowHeight = 0;
    // Where the window no longer shows the latest frame.
    FrameDamage windowBehind;
    // The frame being presented, for a repaint the system asks for meanwhile.
    const Pixel* frame = nullptr;
    // Set by the window procedure, taken by the presentation that runs the message loop.
    bool closeAsked = false;
    bool destroyed = false;
    bool timerPeriodSet = false;
};

DisplayState state;

// Copies rows top to top + height - 1, columns left to left + width - 1 of the frame into the
// window at the placement. The bitmap described starts at the first row copied, so that no
// bottom-up reckoning of GDI's source rows is involved.
void drawPart(HDC dc, const Pixel* frame, int left, int top, int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = state.imageWidth;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const Pixel* rows = frame + static_cast<std::ptrdiff_t>(top) * state.imageWidth;
    const int factor = state.placement.factor;
    const int x = state.placement.left + left * factor;
    const int y = state.placement.top + top * factor;
    if (factor == 1) {
        SetDIBitsToDevice(dc, x, y, static_cast<DWORD>(width), static_cast<DWORD>(height), left, 0,
                          0, static_cast<UINT>(height), rows, &info, DIB_RGB_COLORS);
    } else {
        StretchDIBits(dc, x, y, width * factor, height * factor, left, 0, width, height, rows,
                      &info, DIB_RGB_COLORS, SRCCOPY);
    }
}

// The black bars around the enlarged frame.
void fillBars(HDC dc) {
    const int left = state.placement.left;
    const int top = state.placement.top;
    const int right = left + state.imageWidth * state.placement.factor;
    const int bottom = top + state.imageHeight * state.placement.factor;
    const auto black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const RECT bars[] = {
        {0, 0, state.windowWidth, top},
        {0, bottom, state.windowWidth, state.windowHeight},
        {0, top, left, bottom},
        {right, top, state.windowWidth, bottom},
    };
    for (const RECT& bar : bars) {
        if (bar.right > bar.left && bar.bottom > bar.top) {
            FillRect(dc, &bar, black);
        }
    }
}

void followWindowSize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == state.windowWidth && height == state.windowHeight)) {
        return;
    }
    state.windowWidth = width;
    state.windowHeight = height;
    state.placement = placeFrame(width, height, state.largestFactor);
    state.windowBehind.markAll();
    InvalidateRect(state.window, nullptr, FALSE);
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The close button and Alt-F4: the intro ends at once, from the presentation.
            state.closeAsked = true;
            return 0;
        case WM_DESTROY:
            state.destroyed = true;
            return 0;
        case WM_ERASEBKGND:
            // The bars are painted with the frame: no flash of background first.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            fillBars(dc);
            if (state.frame != nullptr) {
                drawPart(dc, state.frame, 0, 0, state.imageWidth, state.imageHeight);
            } else {
                // Nothing presented yet: the first frame comes whole anyway.
                const RECT all{0, 0, state.windowWidth, state.windowHeight};
                FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            }
            EndPaint(window, &paint);
            return 0;
        }
        case WM_SIZE:
            followWindowSize(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_SETCURSOR:
            // Full screen shows no pointer over the picture.
            if (state.fullscreen && LOWORD(lParam) == HTCLIENT) {
                SetCursor(nullptr);
                return TRUE;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool framePacing = true;
FramePacer framePacer;

// Runs every message queued, so that Escape and the close button act at this frame whatever
// else came before them, and tells the most urgent. A frame's share of messages is bounded, so
// that a program posting without end cannot hold the frames up.
PresentResult pollInput() {
    constexpr int mostMessagesAFrame = 1 << 16;
    bool escape = false;
    MSG message;
    for (int taken = 0; taken < mostMessagesAFrame && !state.destroyed &&
                        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
         ++taken) {
        if (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) {
            escape = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (state.destroyed) {
        return PresentResult::windowDestroyed;
    }
    if (state.closeAsked) {
        state.closeAsked = false;
        return PresentResult::closeRequest;
    }
    return escape ? PresentResult::escape : PresentResult::nothing;
}

void releaseAll() {
    if (state.window != nullptr && !state.destroyed) {
        DestroyWindow(state.window);
    }
    if (state.timerPeriodSet) {
        timeEndPeriod(1);
    }
    state = DisplayState{};
}

}  // namespace

void setFramePacing(bool enabled) {
    framePacing = enabled;
    framePacer = FramePacer{};
}

int openWindow(const DisplaySettings& settings) {
    state = DisplayState{};
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClassInfo{};
    windowClassInfo.cbSize = sizeof windowClassInfo;
    windowClassInfo.style = CS_OWNDC;
    windowClassInfo.lpfnWndProc = windowProcedure;
    windowClassInfo.hInstance = instance;
    windowClassInfo.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The program's own icon, the first in its resources, on the title bar and the taskbar;
    // the system's where the program carries none.
    windowClassInfo.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(programIcon));
    windowClassInfo.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClassInfo.lpszClassName = windowClass;
    if (RegisterClassExW(&windowClassInfo) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        tellUser(cannotOpenLine, true);
        return 0;
    }
    state.imageWidth = settings.width;
    state.imageHeight = settings.height;
    state.fullscreen = settings.fullscreen;

    // Said only once the window is open, as on every system.
    std::string fitLine;
    DWORD style = 0;
    // The screen the window opens on.
    const POINT origin{0, 0};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT screen = monitor.rcMonitor;
    RECT area{};
    if (settings.fullscreen) {
        // A window without a border over the whole monitor, at the desktop's own resolution:
        // no mode switch.
        area = screen;
        style = WS_POPUP;
        state.windowWidth = area.right - area.left;
        state.windowHeight = area.bottom - area.top;
        state.largestFactor =
            placeFrame(state.windowWidth, state.windowHeight, largestScaleFactor).factor;
    } else {
        const ScaleFit fit =
            fitScale(settings.scale, screen.right - screen.left, screen.bottom - screen.top);
        state.largestFactor = fit.factor;
        fitLine = fit.line;
        state.windowWidth = settings.width * state.largestFactor;
        state.windowHeight = settings.height * state.largestFactor;
        // A title bar, a close button and a minimise button; no resizing.
        style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        area = RECT{0, 0, state.windowWidth, state.windowHeight};
        AdjustWindowRectEx(&area, style, FALSE, 0);
        const LONG width = area.right - area.left;
        const LONG height = area.bottom - area.top;
        area = RECT{CW_USEDEFAULT, CW_USEDEFAULT, width, height};
    }
    state.placement = placeFrame(state.windowWidth, state.windowHeight, state.largestFactor);

    const int titleLength = MultiByteToWideChar(CP_UTF8, 0, settings.title, -1, nullptr, 0);
    std::wstring title(static_cast<std::size_t>(std::max(titleLength, 1)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, settings.title, -1, title.data(), titleLength);
    const bool placed = settings.fullscreen;
    state.window = CreateWindowExW(0, windowClass, title.c_str(), style, area.left, area.top,
                                   placed ? area.right - area.left : area.right,
                                   placed ? area.bottom - area.top : area.bottom, nullptr, nullptr,
                                   instance, nullptr);
    if (state.window == nullptr) {
        state = DisplayState{};
        tellUser(cannotOpenLine, true);
        return 0;
    }
    // The pacing clock's waits as fine as a millisecond where its timer is not of high
    // resolution.
    if (timeBeginPeriod(1) == TIMERR_NOERROR) {
        state.timerPeriodSet = true;
    }
    ShowWindow(state.window, SW_SHOW);
    SetForegroundWindow(state.window);
    state.windowBehind.markAll();
    if (!fitLine.empty()) {
        warnLine(fitLine);
    }
    return 1;
}

PresentResult presentFrame(const Pixel* frame, const FrameDamage& changed) {
    if (state.window == nullptr) {
        return PresentResult::nothing;
    }
    if (state.destroyed) {
        return PresentResult::windowDestroyed;
    }
    state.windowBehind.add(changed);
    state.frame = frame;
    if (framePacing) {
        waitForNextFrame(framePacer);
    }
    ChangedRectangles rectangles;
    const int count = changedRectangles(state.windowBehind, rectangles);
    state.windowBehind.clear();
    if (count > 0) {
        // One copy of the rows and columns that hold every change: between two copies the
        // window could be shown with part of this frame over the one before.
        int left = state.imageWidth;
        int right = 0;
        for (int i = 0; i < count; ++i) {
            left = std::min(left, rectangles[i].left);
            right = std::max(right, rectangles[i].left + rectangles[i].width);
        }
        const int top = rectangles[0].top;
        const int bottom = rectangles[count - 1].top + rectangles[count - 1].height;
        HDC dc = GetDC(state.window);
        drawPart(dc, frame, left, top, right - left, bottom - top);
        ReleaseDC(state.window, dc);
        // Shown now, not whenever the system next flushes the batch.
        GdiFlush();
    }
    const PresentResult result = pollInput();
    state.frame = nullptr;
    return result;
}

void closeWindow() {
    if (state.window != nullptr) {
        releaseAll();
    }
}
